#include "ado/RecordsetImpl.h"
#include "ado/XmlReadContext.h"
#include "ado/XmlValueText.h"

#include "com/ComError.h"

#include <QString>

namespace ado {

namespace {

QString quoted(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The values of one z:row, before they are placed: one per field, and which fields the row
// names (as an attribute or in rs:forcenull).
struct RowValues {
    std::vector<FieldValue> values;
    std::vector<bool> present;
    std::vector<bool> forcedNull;
    bool any = false;

    void reset(int fieldCount) {
        values.assign(std::size_t(fieldCount), FieldValue());
        present.assign(std::size_t(fieldCount), false);
        forcedNull.assign(std::size_t(fieldCount), false);
        any = false;
    }
};

class DataReader {
public:
    explicit DataReader(XmlReadContext& cx)
        : cx_(cx)
        , impl_(cx.impl) {}

    void run();

private:
    bool isRow() const { return cx_.isElement(XmlNs::RowsetSchema, "row"); }
    void readRowAttributes(RowValues& row, bool allowForceNull);
    void readRowInto(std::size_t physical); // plain value row, straight into cells
    void readSection(RowStatus status);     // rs:insert or rs:delete
    void readUpdate();
    void walk(int depth); // the children of rs:data or of an element without namespace
    std::size_t addRow(RowStatus status);
    [[noreturn]] void failValue(const XmlAttribute& a, const FieldInfo& info);

    XmlReadContext& cx_;
    Recordset::Impl& impl_;
    RowValues scratch_;
    int guess_ = 0;
};

void DataReader::failValue(const XmlAttribute& a, const FieldInfo& info) {
    throw com::ComError(
        QStringLiteral("%1, en %2.")
            .arg(valueDoesNotFit(quoted(cx_.value(a)), info), cx_.scanner.where(a.position)));
}

std::size_t DataReader::addRow(RowStatus status) {
    // Each row costs its fields' values whatever the file spells of it; a file of empty rows
    // over a wide schema must not make the reader allocate without bound.
    const std::size_t inputBytes = std::size_t(cx_.scanner.end() - cx_.scanner.begin());
    const std::size_t cells = (impl_.rows.size() + 1) * std::size_t(impl_.fieldCount());
    if (cells > 16 * inputBytes + (std::size_t(1) << 20))
        cx_.fail(QStringLiteral("demasiadas filas para el tamaño del archivo"), cx_.tag.position);
    return impl_.appendRow(status);
}

void DataReader::readRowAttributes(RowValues& row, bool allowForceNull) {
    row.reset(impl_.fieldCount());
    const int n = impl_.fieldCount();
    for (const XmlAttribute& a : cx_.tag.attributes) {
        // Rows usually list their attributes in column order: try the next column first.
        int field = -1;
        if (guess_ < n && cx_.xmlNames[std::size_t(guess_)] == a.name)
            field = guess_;
        else
            field = cx_.fieldOfXmlName(a.name);
        if (field < 0) {
            const XmlNs ns = cx_.attributeNs(a.name);
            if (ns == XmlNs::Rowset && a.name.ends_with(":forcenull")) {
                if (!allowForceNull)
                    continue;
                const std::string_view list = cx_.value(a);
                std::size_t i = 0;
                while (i < list.size()) {
                    while (i < list.size() && isSpace(list[i]))
                        ++i;
                    std::size_t j = i;
                    while (j < list.size() && !isSpace(list[j]))
                        ++j;
                    if (j > i) {
                        const int f = cx_.fieldOfXmlName(list.substr(i, j - i));
                        if (f < 0)
                            cx_.fail(QStringLiteral("rs:forcenull nombra una columna desconocida: "
                                                    "\"%1\"")
                                         .arg(quoted(list.substr(i, j - i))),
                                     a.position);
                        if (!impl_.fields[std::size_t(f)].isNullable())
                            cx_.fail(QStringLiteral("rs:forcenull nombra la columna \"%1\", que no "
                                                    "admite nulos")
                                         .arg(impl_.fields[std::size_t(f)].name),
                                     a.position);
                        row.forcedNull[std::size_t(f)] = true;
                        row.any = true;
                    }
                    i = j;
                }
            }
            // Attributes that the schema does not declare are ignored.
            continue;
        }
        guess_ = field + 1;
        const FieldInfo& info = impl_.fields[std::size_t(field)];
        std::optional<FieldValue> v = parseValueUtf8(cx_.value(a), info);
        if (!v)
            failValue(a, info);
        row.values[std::size_t(field)] = std::move(*v);
        row.present[std::size_t(field)] = true;
        row.any = true;
    }
    guess_ = 0;
    // A value that is present wins over rs:forcenull for the same column.
    for (int f = 0; f < n; ++f)
        if (row.present[std::size_t(f)])
            row.forcedNull[std::size_t(f)] = false;
    cx_.skipElement(); // child rows of chapters
}

void DataReader::readRowInto(std::size_t physical) {
    const int n = impl_.fieldCount();
    FieldValue* cells = impl_.cells.data() + physical * std::size_t(n);
    for (const XmlAttribute& a : cx_.tag.attributes) {
        int field = -1;
        if (guess_ < n && cx_.xmlNames[std::size_t(guess_)] == a.name)
            field = guess_;
        else
            field = cx_.fieldOfXmlName(a.name);
        if (field < 0)
            continue;
        guess_ = field + 1;
        const FieldInfo& info = impl_.fields[std::size_t(field)];
        std::optional<FieldValue> v = parseValueUtf8(cx_.value(a), info);
        if (!v)
            failValue(a, info);
        cells[field] = std::move(*v);
    }
    guess_ = 0;
    cx_.skipElement();
}

void DataReader::readSection(RowStatus status) {
    if (cx_.tag.kind == XmlTag::Kind::Empty)
        return;
    const int depth = cx_.depth;
    while (cx_.next()) {
        if (cx_.tag.kind == XmlTag::Kind::End) {
            if (cx_.depth < depth)
                return;
            continue;
        }
        if (!isRow()) {
            if (cx_.elementNs() == XmlNs::Rowset)
                cx_.fail(QStringLiteral("elemento inesperado <%1>").arg(quoted(cx_.tag.name)),
                         cx_.tag.position);
            cx_.skipElement();
            continue;
        }
        if (status == RowStatus::New) {
            readRowAttributes(scratch_, true);
            const std::size_t r = addRow(RowStatus::New);
            const int n = impl_.fieldCount();
            for (int f = 0; f < n; ++f) {
                if (scratch_.present[std::size_t(f)])
                    impl_.cell(r, f) = std::move(scratch_.values[std::size_t(f)]);
                else if (scratch_.forcedNull[std::size_t(f)])
                    impl_.changeOf(r).setAssigned(f, n);
            }
        } else {
            const std::size_t r = addRow(RowStatus::Deleted);
            readRowInto(r);
        }
    }
}

void DataReader::readUpdate() {
    if (cx_.tag.kind == XmlTag::Kind::Empty)
        return;
    const int depth = cx_.depth;
    const int n = impl_.fieldCount();
    RowValues original;
    RowValues changed;
    bool haveOriginal = false;
    int changedRows = 0;
    while (cx_.next()) {
        if (cx_.tag.kind == XmlTag::Kind::End) {
            if (cx_.depth < depth)
                break;
            continue;
        }
        if (cx_.isElement(XmlNs::Rowset, "original")) {
            if (cx_.tag.kind == XmlTag::Kind::Empty)
                continue;
            const int originalDepth = cx_.depth;
            while (cx_.next()) {
                if (cx_.tag.kind == XmlTag::Kind::End) {
                    if (cx_.depth < originalDepth)
                        break;
                    continue;
                }
                if (isRow()) {
                    readRowAttributes(original, false);
                    haveOriginal = true;
                } else {
                    cx_.skipElement();
                }
            }
            continue;
        }
        if (isRow()) {
            readRowAttributes(changed, true);
            ++changedRows;
            continue;
        }
        if (cx_.elementNs() == XmlNs::Rowset)
            cx_.fail(QStringLiteral("elemento inesperado <%1>").arg(quoted(cx_.tag.name)),
                     cx_.tag.position);
        cx_.skipElement();
    }
    if (!haveOriginal && changedRows == 0)
        return; // an empty wrapper changes nothing
    if (!haveOriginal || changedRows != 1) {
        // Lacking one of its parts, the block stands for a plain row: its last row.
        RowValues& last = changedRows > 0 ? changed : original;
        const std::size_t r = addRow(RowStatus::Unmodified);
        for (int f = 0; f < n; ++f)
            if (last.present[std::size_t(f)])
                impl_.cell(r, f) = std::move(last.values[std::size_t(f)]);
        return;
    }
    const std::size_t r = addRow(RowStatus::Modified);
    RowChange& change = impl_.changeOf(r);
    change.original = original.values;
    for (int f = 0; f < n; ++f) {
        const std::size_t i = std::size_t(f);
        if (changed.present[i]) {
            impl_.cell(r, f) = std::move(changed.values[i]);
            change.setAssigned(f, n);
        } else if (changed.forcedNull[i]) {
            change.setAssigned(f, n);
        } else {
            impl_.cell(r, f) = original.values[i];
        }
    }
}

void DataReader::walk(int depth) {
    while (cx_.next()) {
        if (cx_.tag.kind == XmlTag::Kind::End) {
            if (cx_.depth < depth)
                return;
            continue;
        }
        if (isRow()) {
            const std::size_t r = addRow(RowStatus::Unmodified);
            readRowInto(r);
            continue;
        }
        const XmlNs ns = cx_.elementNs();
        if (ns == XmlNs::Rowset) {
            const std::string_view local = cx_.tag.localName();
            if (local == "insert")
                readSection(RowStatus::New);
            else if (local == "delete")
                readSection(RowStatus::Deleted);
            else if (local == "update")
                readUpdate();
            else
                cx_.fail(
                    QStringLiteral("elemento inesperado <%1> en rs:data").arg(quoted(cx_.tag.name)),
                    cx_.tag.position);
            continue;
        }
        if (ns == XmlNs::None && cx_.tag.kind == XmlTag::Kind::Start) {
            // Rows nested in an element without a namespace still count.
            walk(cx_.depth);
            continue;
        }
        cx_.skipElement();
    }
    cx_.fail(QStringLiteral("falta </rs:data>"), cx_.scanner.end());
}

void DataReader::run() {
    if (cx_.tag.kind == XmlTag::Kind::Empty)
        return;
    walk(cx_.depth);
}

} // namespace

void readData(XmlReadContext& context) {
    DataReader(context).run();
}

} // namespace ado
