/*
 * Loads a record set from its XML form: the bytes are brought to UTF-8, then one forward pass over
 * the tags fills a Recordset::Impl, schema first and rows after. XmlReadContext carries the
 * scanner, the current tag, the nesting depth and the prefix bindings through that pass; each call
 * of next() replaces the current tag, so whatever is needed from a tag is taken before moving on.
 * A routine that handles an element reads up to its end tag and leaves its caller at the next
 * sibling. Columns are first gathered as DeclaredColumn values, then completed, ordered and turned
 * into fields and name lookups, which readData() is called after.
 */
#include "ado/XmlReader.h"
#include "ado/RecordsetXml.h"

#include "ado/RecordsetImpl.h"
#include "ado/XmlReadContext.h"
#include "ado/XmlTypes.h"
#include "com/ComError.h"

#include <QString>

#include <algorithm>
#include <cstring>

namespace ado {

namespace {

// Elements nested deeper than this are refused: the format needs five levels, shaped files a
// few more per chapter level; it bounds the work a hostile file can cause.
constexpr int maxDepth = 256;

// A file may bind these to whatever prefixes it likes: readXml() compares the URIs byte for byte
// and records the prefix, and elements are then recognised by namespace, not by the prefix's
// spelling.
constexpr std::string_view schemaUri = "uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882";
constexpr std::string_view datatypesUri = "uuid:C2F41010-65B3-11d1-A29F-00AA00C14882";
constexpr std::string_view rowsetUri = "urn:schemas-microsoft-com:rowset";
constexpr std::string_view rowsetSchemaUri = "#RowsetSchema";

// Folds ASCII letters only. The bytes of a multi-byte UTF-8 character lie outside 'A' to 'Z', so
// they must match exactly.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = char(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

// The keys of byFoldedXmlName and the names looked up in it both go through this function; a
// change to the folding must reach both sides or lookups miss.
std::string foldAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return r;
}

// The file's bytes as UTF-8: UTF-16 (either order) with a BOM is converted, a UTF-8 BOM
// dropped. Returns false when the input is not in one of these forms.
bool toUtf8(QByteArrayView data, QByteArray& converted, QByteArrayView& utf8) {
    const auto* b = reinterpret_cast<const unsigned char*>(data.data());
    const qsizetype n = data.size();
    if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        // An odd count cannot be split into 16-bit units. This is the one case in which the
        // function returns false.
        if (n % 2 != 0)
            return false;
        const bool little = b[0] == 0xFF;
        // The BOM takes one unit: 10 bytes are 5 units, so the text has 4. A file of just the BOM
        // gives an empty text.
        QString text(n / 2 - 1, Qt::Uninitialized);
        char16_t* out = reinterpret_cast<char16_t*>(text.data());
        for (qsizetype i = 2; i < n; i += 2)
            *out++ = little ? char16_t(b[i] | (b[i + 1] << 8)) : char16_t((b[i] << 8) | b[i + 1]);
        converted = text.toUtf8();
        // The view points into `converted`, which the caller must keep alive for as long as
        // anything read from it is in use.
        utf8 = converted;
        return true;
    }
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        utf8 = data.sliced(3);
        return true;
    }
    utf8 = data;
    return true;
}

// Takes 1, 0, -1 (COM's numeric true) and the two words in any ASCII case. `out` is left alone
// when the text is none of these.
bool parseBooleanAttribute(std::string_view v, bool& out) {
    if (v == "true" || v == "1" || v == "-1" || equalsIgnoreCase(v, "true")) {
        out = true;
        return true;
    }
    if (v == "false" || v == "0" || equalsIgnoreCase(v, "false")) {
        out = false;
        return true;
    }
    return false;
}

// Accepts decimal digits only, with no sign or spaces. `out` is written only on success.
bool parseNumberAttribute(std::string_view v, std::int64_t& out, std::int64_t max) {
    // At most 12 digits keeps the sum below 10^12, far inside 64 bits, so the multiplication
    // cannot overflow and the range can be checked once at the end. Leading zeros count towards
    // the 12.
    if (v.empty() || v.size() > 12)
        return false;
    std::int64_t r = 0;
    for (char c : v) {
        if (c < '0' || c > '9')
            return false;
        r = r * 10 + (c - '0');
    }
    if (r > max)
        return false;
    out = r;
    return true;
}

// One column declared in the schema, before the columns are put in order.
struct DeclaredColumn {
    FieldInfo info;
    std::string xmlName;
    // Stays -1 without an rs:number; putInOrder() takes any value below 1 as no usable position.
    std::int64_t number = -1;
    // Tells a stated length, even 0, from a missing one, since definedSize alone cannot.
    bool hasMaxLength = false;
    bool hasFixed = false;
    bool hasScale = false;
    bool onDatatype = false; // dt:type came from s:datatype
    std::string dtType;
    std::string dbType;
    bool seenType = false;
};

struct FlagAttribute {
    std::string_view name;
    std::uint32_t flag;
};

// Names are in canonical spelling, so they are compared after canonicalName() has replaced the
// file's own prefix. Two spellings lead to adFldRowVersion.
constexpr FlagAttribute flagAttributes[] = {
    {"rs:nullable", adFldIsNullable},   {"rs:maydefer", adFldMayDefer},
    {"rs:write", adFldUpdatable},       {"rs:writeunknown", adFldUnknownUpdatable},
    {"rs:rowid", adFldRowID},           {"rs:rowver", adFldRowVersion},
    {"rs:rowversion", adFldRowVersion}, {"rs:cachedeferred", adFldCacheDeferred},
    {"rs:keycolumn", adFldKeyColumn},   {"rs:long", adFldLong},
    {"rs:fixedlength", adFldFixed},
};

// Reads the attributes of s:AttributeType or s:datatype into the column.
void readColumnAttributes(XmlReadContext& cx, DeclaredColumn& column, bool datatype) {
    // Runs first for the s:AttributeType and then for its s:datatype on the same column, so a
    // value stated again on the s:datatype replaces the earlier one.
    for (const XmlAttribute& a : cx.tag.attributes) {
        // Declared inside the loop because `name` may point into it. `v` may likewise point into
        // the context's scratch string, which the next value() call overwrites, hence the copies
        // made below.
        std::string canonical;
        const std::string_view name = cx.canonicalName(a.name, canonical);
        const std::string_view v = cx.value(a);
        // Only the s:AttributeType names the column. On an s:datatype, `name` and `rs:name` fall
        // through to the extra attributes at the end.
        if (!datatype && name == "name") {
            column.xmlName.assign(v);
            continue;
        }
        if (!datatype && name == "rs:name") {
            column.info.name = quoted(v);
            continue;
        }
        if (name == "rs:number") {
            if (!parseNumberAttribute(v, column.number, 1000000000))
                cx.fail(QStringLiteral("rs:number no es un número: \"%1\"").arg(quoted(v)),
                        a.position);
            continue;
        }
        if (name == "dt:type" || name == "type") {
            column.dtType.assign(v);
            column.seenType = true;
            column.onDatatype = datatype;
            continue;
        }
        if (name == "rs:dbtype") {
            column.dbType.assign(v);
            continue;
        }
        if (name == "dt:maxLength") {
            std::int64_t size = 0;
            if (!parseNumberAttribute(v, size, 0xFFFFFFFFll))
                cx.fail(QStringLiteral("dt:maxLength no es válido: \"%1\"").arg(quoted(v)),
                        a.position);
            column.info.definedSize = size;
            column.hasMaxLength = true;
            continue;
        }
        if (name == "rs:precision") {
            std::int64_t p = 0;
            if (!parseNumberAttribute(v, p, 255))
                cx.fail(QStringLiteral("rs:precision no es válido: \"%1\"").arg(quoted(v)),
                        a.position);
            column.info.precision = std::uint8_t(p);
            column.info.statesPrecision = true;
            continue;
        }
        if (name == "rs:scale") {
            std::int64_t s = 0;
            if (!parseNumberAttribute(v, s, 255))
                cx.fail(QStringLiteral("rs:scale no es válido: \"%1\"").arg(quoted(v)), a.position);
            // The byte keeps its bit pattern when it becomes signed: 4 stays 4, while 255 becomes
            // -1, the same value finishColumn() gives decimals with no stated scale.
            column.info.scale = std::int8_t(std::uint8_t(s));
            column.hasScale = true;
            continue;
        }
        if (name == "rs:maybenull") {
            bool b = false;
            if (!parseBooleanAttribute(v, b))
                cx.fail(QStringLiteral("valor lógico no válido: \"%1\"").arg(quoted(v)),
                        a.position);
            // The flag is already set when a column starts, so in practice it is a false value
            // that changes something.
            column.info.attributes = b ? (column.info.attributes | adFldMayBeNull)
                                       : (column.info.attributes & ~std::uint32_t(adFldMayBeNull));
            continue;
        }
        bool handled = false;
        for (const FlagAttribute& f : flagAttributes) {
            if (name == f.name) {
                bool b = false;
                if (!parseBooleanAttribute(v, b))
                    cx.fail(QStringLiteral("valor lógico no válido: \"%1\"").arg(quoted(v)),
                            a.position);
                // A false value clears the flag instead of being ignored, so an s:datatype can
                // take back what its s:AttributeType set.
                if (b)
                    column.info.attributes |= f.flag;
                else
                    column.info.attributes &= ~f.flag;
                if (f.flag == adFldFixed)
                    column.hasFixed = true;
                handled = true;
                break;
            }
        }
        if (handled || name.starts_with("xmlns"))
            continue;
        // Anything not understood is kept under its canonical name, as a copy that outlives the
        // tag. addFields() later looks for rs:hidden here. Namespace declarations are left out,
        // because readXml() takes the bindings from the root.
        column.info.extraAttributes.append({QByteArray(name.data(), qsizetype(name.size())),
                                            QByteArray(v.data(), qsizetype(v.size()))});
    }
}

// Settles a column's type and size from what its declaration said.
void finishColumn(DeclaredColumn& c) {
    FieldInfo& f = c.info;
    const bool isLong = f.attributes & adFldLong;
    const bool isFixed = f.attributes & adFldFixed;
    // A stated length of 4294967295 marks the column as long, just as rs:long does, when the type
    // is chosen.
    const bool longSize = c.hasMaxLength && f.definedSize == 0xFFFFFFFFll;
    f.type = dataTypeFromXml(c.dtType, c.dbType, isLong || longSize, isFixed, c.hasMaxLength,
                             c.onDatatype);
    // A non-zero result means the type has a size of its own. A length stated in the file still
    // wins over it, but the fixed flag is set either way, even after rs:fixedlength='false'.
    if (const std::int64_t fixed = fixedSizeOf(f.type)) {
        if (!c.hasMaxLength)
            f.definedSize = fixed;
        f.attributes |= adFldFixed;
    }
    if ((f.type == DataType::adLongVarWChar || f.type == DataType::adLongVarChar ||
         f.type == DataType::adLongVarBinary) &&
        !c.hasMaxLength) {
        // The same 4294967295 that is recognised above as a long column's length, so a long type
        // without dt:maxLength ends up like one that states it.
        f.definedSize = 0xFFFFFFFFll;
    }
    if (f.type == DataType::adLongVarWChar || f.type == DataType::adLongVarChar ||
        f.type == DataType::adLongVarBinary)
        f.attributes |= adFldLong;
    // What the format's own reader gives numbers declared without a scale or precision.
    if ((f.type == DataType::adDecimal || f.type == DataType::adVarNumeric) && !c.hasScale)
        f.scale = -1;
    if (f.type == DataType::adVarNumeric && !f.statesPrecision) {
        f.precision = 255;
        f.statesPrecision = true;
    }
}

// Reads one s:AttributeType (the tag just read) and its s:datatype.
DeclaredColumn readAttributeType(XmlReadContext& cx) {
    DeclaredColumn column;
    // These starting values must be in place before the attributes are read, which then change
    // them: a column may hold nulls unless rs:maybenull says otherwise.
    column.info.attributes = adFldMayBeNull;
    column.info.statesPrecision = false;
    const char* position = cx.tag.position;
    readColumnAttributes(cx, column, false);
    if (column.xmlName.empty())
        cx.fail(QStringLiteral("s:AttributeType sin nombre"), position);
    if (cx.tag.kind == XmlTag::Kind::Start) {
        // next() has already counted this element, so its own end tag is the first to bring the
        // depth below this value: opened at depth 4, it closes at 3. The other loops over children
        // use the same test.
        const int depth = cx.depth;
        while (cx.next()) {
            if (cx.tag.kind == XmlTag::Kind::End && cx.depth < depth)
                break;
            if (cx.tag.kind != XmlTag::Kind::End && cx.isElement(XmlNs::Schema, "datatype")) {
                // Must come before skipElement(), which moves on to later tags when the s:datatype
                // is not empty.
                readColumnAttributes(cx, column, true);
                cx.skipElement();
            } else if (cx.tag.kind != XmlTag::Kind::End) {
                cx.skipElement();
            }
        }
    }
    // rs:name is present when the field's real name differs from the attribute name used in the
    // rows; without it the two are the same.
    if (column.info.name.isEmpty())
        column.info.name = QString::fromStdString(column.xmlName);
    finishColumn(column);
    return column;
}

// A row type that states nothing about itself is read as an updatable one, as the format's own
// reader does; one that came from a provider keeps what it says.
void insertUpdatable(QList<std::pair<QByteArray, QByteArray>>& attributes) {
    if (attributes.isEmpty())
        attributes.append({QByteArray("rs:updatable"), QByteArray("true")});
}

} // namespace

bool XmlReadContext::next() {
    // The depth after the previous tag: an empty element does not nest.
    if (!scanner.next(tag))
        return false;
    // An empty element changes neither `depth` nor openElements, so the two stay in step: `depth`
    // is the number of names on the stack. The root brings it to 1, and level 257 is refused.
    if (tag.kind == XmlTag::Kind::Start) {
        if (++depth > maxDepth)
            fail(QStringLiteral("demasiados niveles de elementos anidados"), tag.position);
        openElements.push_back(tag.name);
    } else if (tag.kind == XmlTag::Kind::End) {
        // The stack is tested first because back() needs an element. Names are compared as
        // written, prefix included, so two prefixes for one namespace do not close each other.
        if (openElements.empty() || openElements.back() != tag.name)
            fail(QStringLiteral("etiqueta de cierre </%1> inesperada").arg(quoted(tag.name)),
                 tag.position);
        openElements.pop_back();
        --depth;
    }
    return true;
}

// An element without a prefix belongs to no namespace here, whatever default xmlns the file
// declares. An unbound prefix and one bound to a foreign URI both give Other, so such elements are
// skipped, not refused.
XmlNs XmlReadContext::nsOf(std::string_view prefix) const {
    if (prefix.empty())
        return XmlNs::None;
    const auto it = prefixes.find(std::string(prefix));
    return it == prefixes.end() ? XmlNs::Other : it->second;
}

XmlNs XmlReadContext::attributeNs(std::string_view name) const {
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? XmlNs::None : nsOf(name.substr(0, colon));
}

// Leaves the element's own end tag as the current tag, so the caller's next() yields the following
// sibling. Input that ends before that tag is an error.
void XmlReadContext::skipElement() {
    if (tag.kind != XmlTag::Kind::Start)
        return;
    const int depthOfElement = depth;
    while (next()) {
        if (tag.kind == XmlTag::Kind::End && depth < depthOfElement)
            return;
    }
    fail(QStringLiteral("falta la etiqueta de cierre"), scanner.end());
}

// The result points either at the raw value or into `scratch`. A caller that needs two values at
// once must copy the first.
std::string_view XmlReadContext::value(const XmlAttribute& attribute) {
    if (!needsDecoding(attribute))
        return attribute.rawValue;
    decodeAttributeValue(attribute.rawValue, scratch, scanner);
    return scratch;
}

// The result views either `name` or `buffer`, so both must outlive it.
std::string_view XmlReadContext::canonicalName(std::string_view name, std::string& buffer) const {
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos)
        return name;
    const std::string_view prefix = name.substr(0, colon);
    const char* spelling = nullptr;
    switch (nsOf(prefix)) {
    case XmlNs::Rowset:
        spelling = "rs";
        break;
    case XmlNs::Datatypes:
        spelling = "dt";
        break;
    case XmlNs::Schema:
        spelling = "s";
        break;
    default:
        return name;
    }
    if (prefix == spelling)
        return name;
    // With "rowset" bound to the rowset namespace, "rowset:number" has its colon at 6; "rs"
    // followed by ":number" gives "rs:number".
    buffer.assign(spelling);
    buffer.append(name.substr(colon));
    return buffer;
}

// The exact name goes first so that columns such as "Id" and "ID" stay apart. The folded lookup
// then serves names whose case differs from the schema's.
int XmlReadContext::fieldOfXmlName(std::string_view name) const {
    const auto it = byXmlName.find(name);
    if (it != byXmlName.end())
        return it->second;
    const auto folded = byFoldedXmlName.find(foldAscii(name));
    return folded == byFoldedXmlName.end() ? -1 : folded->second;
}

namespace {

// What the schema declares, before it becomes the record set's fields.
struct SchemaDeclarations {
    std::vector<DeclaredColumn> columns; // the row type's own, in file order
    std::vector<DeclaredColumn> shared;  // AttributeTypes declared beside the row type
    // Copies, because value() may return a view of the shared scratch string. Entry i belongs to
    // entry i of referencePositions, so both are filled together.
    std::vector<std::string> references; // s:attribute type='...' of the row type
    std::vector<const char*> referencePositions;
};

// The row type (s:ElementType, the current tag): its attributes other than name and content,
// its columns, its references to shared columns and its chapters.
void readRowType(XmlReadContext& cx, SchemaDeclarations& declared) {
    for (const XmlAttribute& a : cx.tag.attributes) {
        if (a.name == "name" || a.name == "content" || a.name.starts_with("xmlns"))
            continue;
        std::string canonical;
        const std::string_view name = cx.canonicalName(a.name, canonical);
        const std::string_view v = cx.value(a);
        cx.impl.rowElementAttributes.append({QByteArray(name.data(), qsizetype(name.size())),
                                             QByteArray(v.data(), qsizetype(v.size()))});
    }
    // An empty row type has no end tag. Without this return the loop would take the siblings that
    // follow as its children and run on to the end of s:Schema.
    if (cx.tag.kind == XmlTag::Kind::Empty)
        return;
    const int rowDepth = cx.depth;
    while (cx.next()) {
        if (cx.tag.kind == XmlTag::Kind::End) {
            if (cx.depth < rowDepth)
                break;
            continue;
        }
        if (cx.isElement(XmlNs::Schema, "AttributeType")) {
            declared.columns.push_back(readAttributeType(cx));
        } else if (cx.isElement(XmlNs::Schema, "attribute")) {
            const XmlAttribute* type = cx.tag.find("type");
            if (!type)
                cx.fail(QStringLiteral("s:attribute sin tipo"), cx.tag.position);
            declared.references.emplace_back(cx.value(*type));
            declared.referencePositions.push_back(cx.tag.position);
            cx.skipElement();
        } else if (cx.isElement(XmlNs::Schema, "ElementType")) {
            // A chapter: kept as it stands, to be written again before the column that
            // follows it.
            const char* start = cx.tag.position;
            // `start` was taken before this call moves the tag on. Afterwards the scanner stands
            // past the end tag, so the stretch holds the whole element.
            cx.skipElement();
            const char* end = cx.scanner.position();
            // The number is how many of the row type's own columns came before: a chapter after
            // two s:AttributeTypes gets 2. The bytes are copied, so they do not depend on the
            // input staying in memory.
            cx.impl.chapters.push_back(
                {int(declared.columns.size()), QByteArray(start, qsizetype(end - start))});
        } else {
            cx.skipElement(); // s:extends
        }
    }
}

// Columns referenced with s:attribute take the declarations beside the row type.
void resolveReferences(XmlReadContext& cx, SchemaDeclarations& declared) {
    for (std::size_t i = 0; i < declared.references.size(); ++i) {
        // Case is ignored in ASCII, and the first matching declaration is taken.
        const auto it = std::find_if(declared.shared.begin(), declared.shared.end(),
                                     [&](const DeclaredColumn& c) {
                                         return equalsIgnoreCase(c.xmlName, declared.references[i]);
                                     });
        if (it == declared.shared.end())
            cx.fail(QStringLiteral("s:attribute se refiere a un tipo no declarado: \"%1\"")
                        .arg(quoted(declared.references[i])),
                    declared.referencePositions[i]);
        // Referenced columns land after the row type's own, in the order of their references,
        // until putInOrder() rearranges them.
        declared.columns.push_back(*it);
    }
}

// Ordinals decide the order when every column states a distinct one.
void putInOrder(XmlReadContext& cx, std::vector<DeclaredColumn>& columns,
                const char* schemaPosition) {
    // All or nothing: numbers 2, 1, 3 are sorted to 1, 2, 3, but a single column without a number,
    // or with 0, leaves the whole list in its present order.
    bool ordered = !columns.empty();
    for (const DeclaredColumn& c : columns)
        ordered = ordered && c.number > 0;
    if (!ordered)
        return;
    std::stable_sort(
        columns.begin(), columns.end(),
        [](const DeclaredColumn& a, const DeclaredColumn& b) { return a.number < b.number; });
    // After sorting, equal numbers are neighbours, so comparing each with the one before finds any
    // duplicate.
    for (std::size_t i = 1; i < columns.size(); ++i)
        if (columns[i].number == columns[i - 1].number)
            cx.fail(QStringLiteral("dos columnas con el mismo rs:number"), schemaPosition);
}

// The columns become the record set's fields, and the reader learns their XML names.
void addFields(XmlReadContext& cx, std::vector<DeclaredColumn>& columns,
               const char* schemaPosition) {
    Recordset::Impl& impl = cx.impl;
    cx.xmlNames.reserve(columns.size());
    for (DeclaredColumn& c : columns) {
        // Field names are folded by Qt's Unicode rules, unlike the XML names below, which are
        // folded in ASCII only.
        const QString folded = c.info.name.toCaseFolded();
        const auto earlier = impl.fieldByName.constFind(folded);
        if (earlier != impl.fieldByName.cend()) {
            // A hidden column (a key that the cursor engine added) may repeat a visible name;
            // the name keeps meaning the visible column.
            bool hidden = false;
            for (const auto& [n, v] : c.info.extraAttributes)
                hidden = hidden || (n == "rs:hidden" && v == "true");
            if (!hidden)
                cx.fail(QStringLiteral("el campo \"%1\" está declarado dos veces").arg(c.info.name),
                        schemaPosition);
            // Read before addField(), which may change the map and leave `earlier` dangling. The
            // entry is written back afterwards so that the name still leads to the visible column.
            const int visible = earlier.value();
            impl.addField(c.info);
            impl.fieldByName[folded] = visible;
        } else {
            impl.addField(c.info);
        }
        // Pushed once per field added, so a position in xmlNames is also the position of its
        // field, provided impl had no fields before.
        cx.xmlNames.push_back(std::move(c.xmlName));
    }
    // A loop of its own, once xmlNames is complete: byXmlName holds views into those strings, and
    // a vector that grew would move them. xmlNames must not change from here on. emplace() keeps
    // the first entry, so of two names equal when folded the earlier column wins.
    for (std::size_t i = 0; i < cx.xmlNames.size(); ++i) {
        cx.byXmlName.emplace(cx.xmlNames[i], int(i));
        cx.byFoldedXmlName.emplace(foldAscii(cx.xmlNames[i]), int(i));
    }
}

} // namespace

// Gathers declarations until the end tag of s:Schema and only then builds the fields, since a
// column's place can depend on declarations that come later.
void readSchema(XmlReadContext& cx) {
    const char* schemaPosition = cx.tag.position;
    if (cx.tag.kind == XmlTag::Kind::Empty)
        cx.fail(QStringLiteral("el esquema no declara el tipo de fila"), schemaPosition);
    const int schemaDepth = cx.depth;
    SchemaDeclarations declared;
    bool haveRowType = false;
    while (cx.next()) {
        if (cx.tag.kind == XmlTag::Kind::End) {
            if (cx.depth < schemaDepth)
                break;
            continue;
        }
        if (cx.isElement(XmlNs::Schema, "AttributeType")) {
            declared.shared.push_back(readAttributeType(cx));
            continue;
        }
        if (cx.isElement(XmlNs::Schema, "Schema"))
            cx.fail(QStringLiteral("esquema anidado"), cx.tag.position);
        if (!cx.isElement(XmlNs::Schema, "ElementType")) {
            // Schema children of other kinds are passed over with all they contain.
            cx.skipElement();
            continue;
        }
        if (haveRowType)
            cx.fail(QStringLiteral("el esquema declara más de un tipo de fila"), cx.tag.position);
        haveRowType = true;
        readRowType(cx, declared);
    }
    if (!haveRowType)
        cx.fail(QStringLiteral("el esquema no declara el tipo de fila"), schemaPosition);

    // Done after the loop because a shared s:AttributeType may stand after the row type that
    // refers to it. Ordering follows, so that referenced columns are sorted too, and fields are
    // added last, in their final order.
    resolveReferences(cx, declared);
    putInOrder(cx, declared.columns, schemaPosition);
    addFields(cx, declared.columns, schemaPosition);
    insertUpdatable(cx.impl.rowElementAttributes);
}

// Fields, chapters and row attributes are added to what `impl` holds, and a failure leaves it
// partly filled, so it should be a fresh one that is dropped on error.
void readXml(QByteArrayView data, Recordset::Impl& impl,
             const std::function<void(const char*, const char*)>& passed) {
    // Declared before the context so that it outlives it: the scanner and the views taken from the
    // input point into this buffer when the file was UTF-16.
    QByteArray converted;
    QByteArrayView utf8;
    if (!toUtf8(data, converted, utf8))
        throw com::ComError(QStringLiteral(
            "El archivo no es un record set XML válido: la codificación UTF-16 está incompleta."));
    XmlReadContext cx(utf8.data(), utf8.data() + utf8.size(), impl);
    if (utf8.data() == data.data()) // positions in a UTF-16 file's conversion are not the file's
        cx.passed = passed;
    if (!cx.next())
        throw com::ComError(
            QStringLiteral("El archivo no es un record set XML válido: está vacío."));
    // The root is matched by local name alone, since no prefix is bound before its attributes have
    // been read.
    if (cx.tag.kind == XmlTag::Kind::End || cx.tag.localName() != "xml")
        cx.fail(QStringLiteral("el elemento raíz debe ser <xml>"), cx.tag.position);
    for (const XmlAttribute& a : cx.tag.attributes) {
        if (!a.name.starts_with("xmlns:"))
            continue;
        const std::string_view uri = cx.value(a);
        const XmlNs ns = uri == schemaUri         ? XmlNs::Schema
                         : uri == datatypesUri    ? XmlNs::Datatypes
                         : uri == rowsetUri       ? XmlNs::Rowset
                         : uri == rowsetSchemaUri ? XmlNs::RowsetSchema
                                                  : XmlNs::Other;
        // The rows' namespace may have a single prefix, while the others may have several. The
        // check runs before the new prefix is stored, so it does not meet itself.
        if (ns == XmlNs::RowsetSchema) {
            for (const auto& [prefix, bound] : cx.prefixes)
                if (bound == XmlNs::RowsetSchema)
                    cx.fail(QStringLiteral("dos prefijos para el espacio de nombres de las filas"),
                            a.position);
        }
        // Drops the six characters of "xmlns:", so "xmlns:rs" is stored as "rs".
        cx.prefixes[std::string(a.name.substr(6))] = ns;
    }
    const char* rootPosition = cx.tag.position;
    bool haveSchema = false;
    bool haveData = false;
    // An empty root has no end tag to wait for. It counts as closed and is refused further down
    // for lacking a schema.
    bool closed = cx.tag.kind == XmlTag::Kind::Empty;
    while (!closed && cx.next()) {
        if (cx.tag.kind == XmlTag::Kind::End) {
            // Depth 0 is reached only by the root's own end tag, because next() has checked that
            // tags are properly nested.
            if (cx.depth == 0) {
                closed = true;
                break;
            }
            continue;
        }
        if (cx.isElement(XmlNs::Schema, "Schema")) {
            if (haveSchema)
                cx.fail(QStringLiteral("el archivo tiene más de un esquema"), cx.tag.position);
            const XmlAttribute* id = cx.tag.find("id");
            // The id may be missing, but when given it must be the name that the rows' namespace
            // URI, "#RowsetSchema", refers to.
            if (id && cx.value(*id) != "RowsetSchema")
                cx.fail(QStringLiteral("el esquema debe llamarse RowsetSchema"), id->position);
            haveSchema = true;
            readSchema(cx);
        } else if (cx.isElement(XmlNs::Rowset, "data")) {
            // Rows need the fields and name lookups that readSchema() builds, so the order of the
            // two sections is enforced.
            if (!haveSchema)
                cx.fail(QStringLiteral("los datos aparecen antes del esquema"), cx.tag.position);
            if (haveData)
                cx.fail(QStringLiteral("el archivo tiene más de una sección rs:data"),
                        cx.tag.position);
            haveData = true;
            readData(cx);
        } else {
            cx.skipElement();
        }
    }
    if (!closed)
        cx.fail(QStringLiteral("falta </xml> al final del archivo"), utf8.data() + utf8.size());
    XmlTag trailing;
    // Asks the scanner directly, with a tag of its own, because any further tag at all is an error
    // here.
    if (cx.scanner.next(trailing))
        cx.fail(QStringLiteral("contenido tras el elemento raíz"), trailing.position);
    // Only the schema is required: a file without rs:data is accepted and loads with its fields
    // and no rows.
    if (!haveSchema)
        cx.fail(QStringLiteral("falta el esquema s:Schema"), rootPosition);
    impl.values.releaseSpare();
    // Set only once the whole input has passed its checks.
    impl.open = true;
    impl.rebuildCounts();
}

void readXml(QByteArrayView data, Recordset& recordset) {
    if (recordset.isOpen())
        throw com::ComError(QStringLiteral("El conjunto de registros ya está abierto."));
    // Reading into a separate Impl means that an exception leaves the caller's record set
    // untouched and still closed.
    Recordset::Impl loaded;
    readXml(data, loaded);
    adoptRead(std::move(loaded), recordset);
}

// Moves over just the members listed, and the record set keeps the rest of its internals. A member
// that the reader comes to fill must be added here too, or its contents are lost with `loaded`.
void adoptRead(Recordset::Impl&& loaded, Recordset& recordset) {
    Recordset::Impl& d = internalsOf(recordset);
    d.fields = std::move(loaded.fields);
    d.fieldByName = std::move(loaded.fieldByName);
    d.rowElementAttributes = std::move(loaded.rowElementAttributes);
    d.values = std::move(loaded.values);
    d.rows = std::move(loaded.rows);
    d.changes = std::move(loaded.changes);
    d.chapters = std::move(loaded.chapters);
    d.childRows = std::move(loaded.childRows);
    // Needs the moved rows in place and must precede the lines below, which rely on visibleCount.
    d.rebuildCounts();
    d.open = true;
    d.bof = d.visibleCount == 0;
    // The cursor starts on the first visible row. With none visible it stands one past the last: 5
    // rows, all out of view, give 5.
    d.cursor = d.visibleCount == 0 ? d.rows.size() : d.visible.select(0);
    // Last, so that whoever is told of the reset finds the fields, rows and cursor already in
    // their new state.
    d.notify({RecordsetChange::Kind::Reset});
}

} // namespace ado
