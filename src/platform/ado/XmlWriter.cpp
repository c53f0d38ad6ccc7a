#include "ado/XmlWriter.h"

#include "ado/RecordsetImpl.h"
#include "ado/ValueText.h"
#include "ado/XmlLineWriter.h"
#include "ado/XmlTypes.h"
#include "com/ComError.h"

#include <QIODevice>

#include <charconv>
#include <string_view>

namespace ado {

namespace {

std::string_view view(const QByteArray& b) {
    return std::string_view(b.constData(), std::size_t(b.size()));
}

std::string numberText(std::uint64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Attributes of s:AttributeType after rs:number, in the order the format's writer uses. Each is
// either a field attribute flag or an attribute kept from the file the field was read from.
struct SchemaAttribute {
    std::string_view name;
    std::uint32_t flag; // 0: kept from the file
};

constexpr SchemaAttribute attributeTypeOrder[] = {
    {"rs:rowid", adFldRowID},
    {"rs:rowver", adFldRowVersion},
    {"rs:cachedeferred", adFldCacheDeferred},
    {"rs:nullable", adFldIsNullable},
    {"rs:maydefer", adFldMayDefer},
    {"rs:write", adFldUpdatable},
    {"rs:writeunknown", adFldUnknownUpdatable},
    {"rs:calculation", 0},
    {"rs:basecatalog", 0},
    {"rs:baseschema", 0},
    {"rs:basetable", 0},
    {"rs:basecolumn", 0},
    {"rs:keycolumn", adFldKeyColumn},
    {"rs:autoincrement", 0},
    {"rs:hidden", 0},
};

const QByteArray* findExtra(const FieldInfo& field, std::string_view name) {
    for (const auto& [n, v] : field.extraAttributes)
        if (view(n) == name)
            return &v;
    return nullptr;
}

bool isCanonical(std::string_view name) {
    for (const SchemaAttribute& a : attributeTypeOrder)
        if (a.name == name)
            return true;
    return false;
}

// The width of a text in a fixed-length field, counted from its UTF-8 bytes: UTF-16 units, or for
// ANSI texts the bytes of a double-byte code page, where every unit beyond ASCII takes two.
qsizetype fixedWidthOf(const QByteArray& text, const FieldInfo& field) {
    const bool narrow = field.type == DataType::adChar;
    qsizetype width = 0;
    for (const char ch : text) {
        const unsigned c = static_cast<unsigned char>(ch);
        if (c < 0x80)
            width += 1;
        else if (c >= 0xF0)
            width += narrow ? 4 : 2; // a character beyond the BMP: two units
        else if (c >= 0xC0)
            width += narrow ? 2 : 1;
        // continuation bytes add nothing
    }
    return width;
}

class Writer {
public:
    Writer(const Recordset::Impl& impl, QIODevice& device)
        : impl_(impl)
        , out_(device) {}

    void run();

private:
    void writeField(int position);
    // One z:row: `values` holds the row's values; `listed` (or nullptr for all non-null values)
    // chooses the columns written; assigned nulls go to rs:forcenull.
    void writeRow(int depth, const FieldValue* values, const RowChange* change, bool changedRow,
                  bool empty = true);
    void writeValue(int field, const FieldValue& value);

    const Recordset::Impl& impl_;
    XmlLineWriter out_;
    std::vector<QByteArray> names_;
    std::vector<int> ordinals_;
    QByteArray text_;
};

void Writer::writeField(int position) {
    const FieldInfo& f = impl_.fields[std::size_t(position)];
    const std::optional<XmlTypeSpelling> spelling = xmlSpellingOf(f.type);
    if (!spelling)
        throw com::ComError(
            QStringLiteral("El campo \"%1\" es de un tipo que no se puede guardar en un archivo.")
                .arg(f.name));
    out_.openTag(2, "s:AttributeType", 3);
    const QByteArray& xmlName = names_[std::size_t(position)];
    out_.attribute("name", view(xmlName));
    if (xmlName != f.name.toUtf8())
        out_.attribute("rs:name", view(f.name.toUtf8()));
    out_.attribute("rs:number", numberText(std::uint64_t(ordinals_[std::size_t(position)])));
    for (const SchemaAttribute& a : attributeTypeOrder) {
        if (a.flag != 0) {
            if (f.attributes & a.flag)
                out_.attribute(a.name, "true");
        } else if (const QByteArray* v = findExtra(f, a.name)) {
            out_.attribute(a.name, view(*v));
        }
    }
    for (const auto& [n, v] : f.extraAttributes)
        if (!isCanonical(view(n)))
            out_.attribute(view(n), view(v));
    out_.closeTag(false);

    out_.openTag(3, "s:datatype", 3);
    out_.attribute("dt:type", spelling->dtType);
    if (!spelling->dbType.empty())
        out_.attribute("rs:dbtype", spelling->dbType);
    // Types of a fixed size always state it and are always fixed-length.
    const std::int64_t fixedSize = fixedSizeOf(f.type);
    if (spelling->writesMaxLength)
        out_.attribute("dt:maxLength",
                       numberText(std::uint64_t(fixedSize ? fixedSize : f.definedSize)));
    if (spelling->writesScale)
        out_.attribute("rs:scale", numberText(std::uint8_t(f.scale)));
    if (f.statesPrecision)
        out_.attribute("rs:precision", numberText(f.precision));
    if (f.attributes & adFldLong)
        out_.attribute("rs:long", "true");
    if ((f.attributes & adFldFixed) || fixedSize)
        out_.attribute("rs:fixedlength", "true");
    if (!(f.attributes & adFldMayBeNull))
        out_.attribute("rs:maybenull", "false");
    out_.closeTag(true);
    out_.endTag(2, "s:AttributeType");
}

void Writer::writeValue(int field, const FieldValue& value) {
    const FieldInfo& f = impl_.fields[std::size_t(field)];
    const std::string_view name = view(names_[std::size_t(field)]);
    text_.resize(0); // not clear(), which frees the buffer that every value reuses
    if (value.kind() == FieldValue::Kind::Binary) {
        appendValueText(text_, value, f);
        // Fixed-length binaries are padded with zero bytes to their size.
        if (f.type == DataType::adBinary && f.definedSize > 0 && text_.size() < f.definedSize * 2 &&
            f.definedSize < (1 << 20))
            text_.append(QByteArray(qsizetype(f.definedSize * 2) - text_.size(), '0'));
        out_.hexAttribute(name, view(text_));
        return;
    }
    if (value.kind() == FieldValue::Kind::Text) {
        // Fixed-length texts are padded with spaces to their size.
        std::size_t padding = 0;
        if ((f.attributes & adFldFixed) && f.definedSize > 0 && f.definedSize < (1 << 20)) {
            const qsizetype width = fixedWidthOf(value.toUtf8Text(), f);
            if (width < f.definedSize)
                padding = std::size_t(f.definedSize - width);
        }
        out_.textAttribute(name, view(value.toUtf8Text()), padding);
        return;
    }
    appendValueText(text_, value, f);
    out_.attribute(name, view(text_));
}

void Writer::writeRow(int depth, const FieldValue* values, const RowChange* change, bool changedRow,
                      bool empty) {
    out_.openTag(depth, "z:row", depth + 1);
    const int n = impl_.fieldCount();
    QByteArray forceNull;
    for (int f = 0; f < n; ++f) {
        const FieldValue& v = values[f];
        const bool assigned = change && change->isAssigned(f);
        if (changedRow && !assigned)
            continue;
        if (v.isNull() || (v.kind() == FieldValue::Kind::Binary && v.toBinary().isEmpty())) {
            if (assigned) {
                if (!forceNull.isEmpty())
                    forceNull.append(' ');
                forceNull.append(names_[std::size_t(f)]);
            }
            continue;
        }
        writeValue(f, v);
    }
    if (!forceNull.isEmpty())
        out_.attribute("rs:forcenull", view(forceNull));
    out_.closeTag(empty);
}

void Writer::run() {
    const int n = impl_.fieldCount();
    // Chapters take ordinals of their own between the fields.
    ordinals_.resize(std::size_t(n));
    names_.reserve(std::size_t(n));
    for (int f = 0; f < n; ++f) {
        int ordinal = f + 1;
        for (const Recordset::Impl::Chapter& c : impl_.chapters)
            ordinal += c.beforeField <= f ? 1 : 0;
        ordinals_[std::size_t(f)] = ordinal;
        QByteArray name = xmlNameOf(impl_.fields[std::size_t(f)], ordinal - 1);
        // A name that an earlier field already uses (a hidden key column) is aliased too.
        for (int g = 0; g < f; ++g)
            if (names_[std::size_t(g)].compare(name, Qt::CaseInsensitive) == 0)
                name = QByteArray("c") + QByteArray::number(ordinal - 1);
        names_.push_back(name);
    }

    out_.rawLine(0, "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882'");
    out_.rawLine(1, "xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'");
    out_.rawLine(1, "xmlns:rs='urn:schemas-microsoft-com:rowset'");
    out_.rawLine(1, "xmlns:z='#RowsetSchema'>");
    out_.rawLine(0, "<s:Schema id='RowsetSchema'>");
    out_.openTag(1, "s:ElementType", 1);
    out_.attribute("name", "row");
    out_.attribute("content", "eltOnly");
    for (const auto& [name, value] : impl_.rowElementAttributes)
        out_.attribute(view(name), view(value));
    out_.closeTag(false);
    auto writeChapters = [this](int beforeField, bool rest) {
        for (const Recordset::Impl::Chapter& c : impl_.chapters)
            if (c.beforeField == beforeField || (rest && c.beforeField > beforeField))
                out_.rawLine(2, view(c.schema));
    };
    for (int f = 0; f < n; ++f) {
        writeChapters(f, false);
        writeField(f);
    }
    writeChapters(n, true);
    out_.rawLine(2, "<s:extends type='rs:rowbase'/>");
    out_.endTag(1, "s:ElementType");
    out_.endTag(0, "s:Schema");
    out_.rawLine(0, "<rs:data>");

    bool inInsert = false;
    bool anyDeleted = false;
    const std::size_t rows = impl_.rowCount();
    for (std::size_t r = 0; r < rows; ++r) {
        const RowState& state = impl_.rows[r];
        if (state.gone)
            continue;
        const FieldValue* values = impl_.rowValues(r);
        const RowChange* change = impl_.findChange(r);
        switch (state.status) {
        case RowStatus::Deleted:
            anyDeleted = true;
            continue;
        case RowStatus::New:
            if (!inInsert)
                out_.rawLine(1, "<rs:insert>");
            inInsert = true;
            writeRow(2, values, change, false);
            continue;
        case RowStatus::Unmodified:
        case RowStatus::Modified:
            break;
        }
        if (inInsert) {
            out_.endTag(1, "rs:insert");
            inInsert = false;
        }
        if (state.status == RowStatus::Unmodified) {
            const bool children = r < impl_.childRows.size() && !impl_.childRows[r].isEmpty();
            writeRow(1, values, nullptr, false, !children);
            if (children) {
                out_.rawText(view(impl_.childRows[r]));
                out_.rawText("</z:row>");
            }
            continue;
        }
        out_.rawLine(1, "<rs:update>");
        out_.rawLine(2, "<rs:original>");
        const FieldValue* original =
            change && change->original.size() == std::size_t(n) ? change->original.data() : values;
        writeRow(3, original, nullptr, false);
        out_.endTag(2, "rs:original");
        writeRow(2, values, change, true);
        out_.endTag(1, "rs:update");
    }
    if (inInsert)
        out_.endTag(1, "rs:insert");
    if (anyDeleted) {
        out_.rawLine(1, "<rs:delete>");
        for (std::size_t r = 0; r < rows; ++r) {
            const RowState& state = impl_.rows[r];
            if (state.gone || state.status != RowStatus::Deleted)
                continue;
            const RowChange* change = impl_.findChange(r);
            const FieldValue* values = change && change->original.size() == std::size_t(n)
                                           ? change->original.data()
                                           : impl_.rowValues(r);
            writeRow(2, values, nullptr, false);
        }
        out_.endTag(1, "rs:delete");
    }
    out_.endTag(0, "rs:data");
    out_.endTag(0, "xml");
    out_.finish();
}

} // namespace

QByteArray xmlNameOf(const FieldInfo& field, int position) {
    const QString& name = field.name;
    bool plain = !name.isEmpty();
    for (qsizetype i = 0; plain && i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        plain = letter || (i > 0 && digit);
    }
    if (plain)
        return name.toLatin1();
    return QByteArray("c") + QByteArray::number(position);
}

void writeXml(const Recordset::Impl& impl, QIODevice& device) {
    Writer(impl, device).run();
}

} // namespace ado
