#include "ado/Progress.h"
#include "ado/RecordsetImpl.h"
#include "ado/XmlReadContext.h"
#include "ado/XmlValueText.h"

#include "com/ComError.h"

#include <QString>

#include <algorithm>
#include <cstring>

namespace ado {

namespace {

// Rows between two reports of progress to the thread's sink.
constexpr std::size_t progressEvery = 4096;

QString quoted(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

class DataReader {
public:
    explicit DataReader(XmlReadContext& cx)
        : cx_(cx)
        , impl_(cx.impl) {}

    void run();

private:
    bool isRow() const { return cx_.isElement(XmlNs::RowsetSchema, "row"); }
    // Reads the attributes of the z:row just read into `values` (one per field, null before),
    // and the columns that its rs:forcenull lists into `forced` (rs:forcenull is ignored when
    // `forced` is nullptr). A listed column whose value is present is not forced.
    void readRow(FieldValue* values, std::vector<char>* forced);
    void readSection(RowStatus status); // rs:insert or rs:delete
    void readUpdate();
    void walk(int depth); // the children of rs:data or of an element without namespace
    std::size_t addRow(RowStatus status);
    FieldValue* rowValues(std::size_t r) {
        return impl_.cells.data() + r * std::size_t(impl_.fieldCount());
    }
    [[noreturn]] void failValue(const XmlAttribute& a, const FieldInfo& info);
    void readForceNull(const XmlAttribute& a, std::vector<char>& forced);

    XmlReadContext& cx_;
    Recordset::Impl& impl_;
    std::vector<char> forced_;
    std::string_view children_; // child rows of the row last read, as they stand
    std::vector<char> text_;    // per field: its values are texts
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
    if (impl_.rows.size() % progressEvery == 0)
        reportProgress(cx_.scanner.position() - cx_.scanner.begin(), qint64(inputBytes));
    return impl_.appendRow(status);
}

void DataReader::readRow(FieldValue* values, std::vector<char>* forced) {
    const int n = impl_.fieldCount();
    if (forced)
        forced->assign(std::size_t(n), 0);
    for (const XmlAttribute& a : cx_.tag.attributes) {
        // Rows usually list their attributes in column order: try the next column first.
        int field;
        if (guess_ < n && cx_.xmlNames[std::size_t(guess_)] == a.name)
            field = guess_;
        else
            field = cx_.fieldOfXmlName(a.name);
        if (field < 0) {
            if (forced && cx_.attributeNs(a.name) == XmlNs::Rowset &&
                a.name.ends_with(":forcenull"))
                readForceNull(a, *forced);
            // Attributes that the schema does not declare are ignored.
            continue;
        }
        guess_ = field + 1;
        if (text_[std::size_t(field)]) {
            values[field] = FieldValue::fromValidUtf8(decodeAttributeText(a.rawValue, cx_.scanner));
            continue;
        }
        const FieldInfo& info = impl_.fields[std::size_t(field)];
        std::optional<FieldValue> v = parseValueUtf8(cx_.value(a), info);
        if (!v)
            failValue(a, info);
        values[field] = std::move(*v);
    }
    guess_ = 0;
    if (forced)
        for (int f = 0; f < n; ++f)
            if (!values[f].isNull())
                (*forced)[std::size_t(f)] = 0;
    // Child rows of chapters, kept as they stand.
    children_ = {};
    if (cx_.tag.kind == XmlTag::Kind::Start) {
        const char* start = cx_.scanner.position();
        cx_.skipElement();
        children_ = std::string_view(start, std::size_t(cx_.tag.position - start));
    }
}

void DataReader::readForceNull(const XmlAttribute& a, std::vector<char>& forced) {
    const std::string_view list = cx_.value(a);
    std::size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && isSpace(list[i]))
            ++i;
        std::size_t j = i;
        while (j < list.size() && !isSpace(list[j]))
            ++j;
        if (j > i) {
            const std::string_view name = list.substr(i, j - i);
            const int f = cx_.fieldOfXmlName(name);
            if (f < 0)
                cx_.fail(QStringLiteral("rs:forcenull nombra una columna desconocida: \"%1\"")
                             .arg(quoted(name)),
                         a.position);
            if (!impl_.fields[std::size_t(f)].isNullable())
                cx_.fail(QStringLiteral("rs:forcenull nombra la columna \"%1\", que no admite "
                                        "nulos")
                             .arg(impl_.fields[std::size_t(f)].name),
                         a.position);
            forced[std::size_t(f)] = 1;
        }
        i = j;
    }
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
        const std::size_t r = addRow(status);
        if (status == RowStatus::New) {
            readRow(rowValues(r), &forced_);
            const int n = impl_.fieldCount();
            for (int f = 0; f < n; ++f)
                if (forced_[std::size_t(f)])
                    impl_.changeOf(r).setAssigned(f, n);
        } else {
            readRow(rowValues(r), nullptr);
        }
    }
}

void DataReader::readUpdate() {
    if (cx_.tag.kind == XmlTag::Kind::Empty)
        return;
    const int depth = cx_.depth;
    const std::size_t n = std::size_t(impl_.fieldCount());
    std::vector<FieldValue> original(n);
    std::vector<FieldValue> changed(n);
    std::vector<char> forced(n, 0);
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
                    std::fill(original.begin(), original.end(), FieldValue());
                    readRow(original.data(), nullptr);
                    haveOriginal = true;
                } else {
                    cx_.skipElement();
                }
            }
            continue;
        }
        if (isRow()) {
            std::fill(changed.begin(), changed.end(), FieldValue());
            readRow(changed.data(), &forced);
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
        std::vector<FieldValue>& last = changedRows > 0 ? changed : original;
        const std::size_t r = addRow(RowStatus::Unmodified);
        for (std::size_t f = 0; f < n; ++f)
            impl_.cell(r, int(f)) = std::move(last[f]);
        return;
    }
    const std::size_t r = addRow(RowStatus::Modified);
    RowChange& change = impl_.changeOf(r);
    for (std::size_t f = 0; f < n; ++f) {
        const int field = int(f);
        if (!changed[f].isNull()) {
            impl_.cell(r, field) = std::move(changed[f]);
            change.setAssigned(field, int(n));
        } else if (forced[f]) {
            change.setAssigned(field, int(n));
        } else {
            impl_.cell(r, field) = original[f];
        }
    }
    change.original = std::move(original);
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
            readRow(rowValues(r), nullptr);
            if (!children_.empty() && !impl_.chapters.empty()) {
                impl_.childRows.resize(r + 1);
                impl_.childRows[r] = QByteArray(children_.data(), qsizetype(children_.size()));
            }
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
    for (const FieldInfo& f : impl_.fields)
        text_.push_back(holdsText(f.type) ? 1 : 0);
    // Rows are counted ahead so that the storage is allocated once, at its size.
    const char* p = cx_.scanner.begin();
    const char* end = cx_.scanner.end();
    std::size_t rows = 0;
    while (p < end) {
        const void* hit = std::memchr(p, '<', std::size_t(end - p));
        if (!hit)
            break;
        p = static_cast<const char*>(hit) + 1;
        // A tag whose name ends in ":row" within its first few bytes.
        const char* q = p;
        while (q < end && q - p < 24 && *q != ':' && *q != ' ' && *q != '>' && *q != '/')
            ++q;
        if (end - q >= 5 && q[0] == ':' && q[1] == 'r' && q[2] == 'o' && q[3] == 'w' &&
            (q[4] == ' ' || q[4] == '/' || q[4] == '>' || q[4] == '\t' || q[4] == '\r' ||
             q[4] == '\n'))
            ++rows;
    }
    const std::size_t n = std::size_t(impl_.fieldCount());
    const std::size_t inputBytes = std::size_t(end - cx_.scanner.begin());
    if (n > 0 && rows * n <= 16 * inputBytes + (std::size_t(1) << 20)) {
        impl_.rows.reserve(rows);
        impl_.cells.reserve(rows * n);
    }
    walk(cx_.depth);
}

} // namespace

void readData(XmlReadContext& context) {
    DataReader(context).run();
}

} // namespace ado
