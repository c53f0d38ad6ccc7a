#include "ado/XmlWriter.h"
#include "ado/Progress.h"
#include "ado/RecordsetXml.h"

#include "ado/RecordsetImpl.h"
#include "ado/WorkerPool.h"
#include "ado/WorkerThreads.h"
#include "ado/XmlLineWriter.h"
#include "ado/XmlTypes.h"
#include "ado/XmlValueText.h"
#include "com/ComError.h"

#include <QBuffer>
#include <QIODevice>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace ado {

namespace {

// Rows between two reports of progress to the thread's sink.
constexpr std::size_t progressEvery = 4096;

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
qsizetype fixedWidthOf(std::string_view text, const FieldInfo& field) {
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

// The values of one row as the writer reads them: a physical row of the record set's columns,
// or the original values that a change keeps, one per field.
struct RowValues {
    const ColumnStore* store = nullptr;
    std::size_t row = 0;
    const FieldValue* list = nullptr;
};

// Formats rows into one line writer. The writer of a whole file uses one; a large file's rows
// are formatted in pieces, each by a formatter of its own, and written in order.
class RowFormatter {
public:
    // `prefixes` holds each field's attribute prefix (XmlLineWriter::attributePrefix).
    RowFormatter(const Recordset::Impl& impl, const std::vector<QByteArray>& names,
                 const std::vector<std::string>& prefixes, XmlLineWriter& out)
        : impl_(impl)
        , names_(names)
        , prefixes_(prefixes)
        , out_(out) {}

    // The physical rows [begin, end) as rs:data lists them in place: plain rows, rs:update
    // blocks and runs of new rows in rs:insert; deleted and vanished rows are left for
    // writeDeletedRows(). `inInsert` says whether an rs:insert is open, before and after.
    void writeRows(std::size_t begin, std::size_t end, bool& inInsert);
    // The rs:delete block with every deleted row, when there is one.
    void writeDeletedRows();

private:
    // One z:row: `values` holds the row's values; with `changedRow` only the columns that
    // `change` lists as assigned are written; assigned nulls go to rs:forcenull.
    void writeRow(int depth, const RowValues& values, const RowChange* change, bool changedRow,
                  bool empty = true);
    void writeValue(int field, const FieldValue& value);
    // A value of a typed column (not Generic), of that kind, neither null nor an empty binary.
    void writeStored(int field, const Column& column, std::size_t row, FieldValue::Kind kind);
    void writeBinary(int field, std::string_view bytes);
    void writeText(int field, std::string_view text);

    const Recordset::Impl& impl_;
    const std::vector<QByteArray>& names_;
    const std::vector<std::string>& prefixes_;
    XmlLineWriter& out_;
};

void RowFormatter::writeValue(int field, const FieldValue& value) {
    if (value.kind() == FieldValue::Kind::Binary) {
        writeBinary(field, view(value.toBinary()));
        return;
    }
    if (value.kind() == FieldValue::Kind::Text) {
        writeText(field, view(value.toUtf8Text()));
        return;
    }
    // Numbers, dates, Booleans and GUIDs are spelled without any character of markup.
    char* text = out_.beginAttribute(prefixes_[std::size_t(field)], maxPlainValueText);
    out_.endAttribute(writePlainValueText(text, value, impl_.fields[std::size_t(field)]));
}

void RowFormatter::writeStored(int field, const Column& column, std::size_t row,
                               FieldValue::Kind kind) {
    if (kind == FieldValue::Kind::Text) {
        writeText(field, column.bytesAt(row));
        return;
    }
    if (kind == FieldValue::Kind::Binary) {
        writeBinary(field, column.bytesAt(row));
        return;
    }
    const FieldInfo& f = impl_.fields[std::size_t(field)];
    char* out = out_.beginAttribute(prefixes_[std::size_t(field)], maxPlainValueText);
    switch (kind) {
    case FieldValue::Kind::Boolean:
        out = writeBooleanText(out, column.boolAt(row));
        break;
    case FieldValue::Kind::Integer:
        out = writeIntegerText(out, column.int64At(row));
        break;
    case FieldValue::Kind::Unsigned:
        out = writeUnsignedText(out, column.uint64At(row));
        break;
    case FieldValue::Kind::Double:
        out = writeFloatingText(out, column.doubleAt(row), f.type == DataType::adSingle);
        break;
    case FieldValue::Kind::Currency:
        out = writeCurrencyText(out, column.currencyAt(row));
        break;
    case FieldValue::Kind::DateTime:
        out = writeDateTimeText(out, column.dateTimeAt(row), f.type);
        break;
    case FieldValue::Kind::Guid:
        out = writeGuidText(out, column.guidAt(row));
        break;
    default: // kinds that a typed column does not hold
        out = writePlainValueText(out, column.value(row), f);
        break;
    }
    out_.endAttribute(out);
}

void RowFormatter::writeBinary(int field, std::string_view bytes) {
    const FieldInfo& f = impl_.fields[std::size_t(field)];
    std::size_t digits = bytes.size() * 2;
    // Fixed-length binaries are padded with zero bytes to their size.
    if (f.type == DataType::adBinary && f.definedSize > 0 && f.definedSize < (1 << 20))
        digits = std::max(digits, std::size_t(f.definedSize) * 2);
    out_.hexAttribute(prefixes_[std::size_t(field)], bytes, digits);
}

void RowFormatter::writeText(int field, std::string_view text) {
    const FieldInfo& f = impl_.fields[std::size_t(field)];
    // Fixed-length texts are padded with spaces to their size.
    std::size_t padding = 0;
    if ((f.attributes & adFldFixed) && f.definedSize > 0 && f.definedSize < (1 << 20)) {
        const qsizetype width = fixedWidthOf(text, f);
        if (width < f.definedSize)
            padding = std::size_t(f.definedSize - width);
    }
    out_.textAttribute(prefixes_[std::size_t(field)], text, padding);
}

void RowFormatter::writeRow(int depth, const RowValues& values, const RowChange* change,
                            bool changedRow, bool empty) {
    out_.openTag(depth, "z:row", depth + 1);
    const int n = impl_.fieldCount();
    QByteArray forceNull;
    for (int f = 0; f < n; ++f) {
        const bool assigned = change && change->isAssigned(f);
        if (changedRow && !assigned)
            continue;
        // Values of typed columns are read where they are held, texts and binaries as their
        // bytes; no FieldValue is made for them.
        const FieldValue* listed = nullptr;
        const Column* column = nullptr;
        FieldValue::Kind kind;
        bool emptyBinary = false;
        if (values.list) {
            listed = &values.list[f];
        } else {
            column = &values.store->column(f);
            if (column->layout() == ColumnLayout::Generic)
                listed = &column->genericAt(values.row);
        }
        if (listed) {
            kind = listed->kind();
            emptyBinary = kind == FieldValue::Kind::Binary && listed->toBinary().isEmpty();
        } else {
            kind = column->kind(values.row);
            emptyBinary = kind == FieldValue::Kind::Binary && column->bytesAt(values.row).empty();
        }
        if (kind == FieldValue::Kind::Null || emptyBinary) {
            if (assigned) {
                if (!forceNull.isEmpty())
                    forceNull.append(' ');
                forceNull.append(names_[std::size_t(f)]);
            }
            continue;
        }
        if (listed)
            writeValue(f, *listed);
        else
            writeStored(f, *column, values.row, kind);
    }
    if (!forceNull.isEmpty())
        out_.attribute("rs:forcenull", view(forceNull));
    out_.closeTag(empty);
}

void RowFormatter::writeRows(std::size_t begin, std::size_t end, bool& inInsert) {
    const std::size_t n = std::size_t(impl_.fieldCount());
    for (std::size_t r = begin; r < end; ++r) {
        if ((r - begin) % progressEvery == 0)
            reportProgress(qint64(r), qint64(impl_.rowCount()));
        const RowState& state = impl_.rows[r];
        if (state.gone || state.status == RowStatus::Deleted)
            continue;
        const RowValues values{&impl_.values, r};
        const RowChange* change = impl_.findChange(r);
        if (state.status == RowStatus::New) {
            if (!inInsert)
                out_.rawLine(1, "<rs:insert>");
            inInsert = true;
            writeRow(2, values, change, false);
            continue;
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
        const RowValues original = change && change->original.size() == n
                                       ? RowValues{nullptr, 0, change->original.data()}
                                       : values;
        writeRow(3, original, nullptr, false);
        out_.endTag(2, "rs:original");
        writeRow(2, values, change, true);
        out_.endTag(1, "rs:update");
    }
}

void RowFormatter::writeDeletedRows() {
    const std::size_t n = std::size_t(impl_.fieldCount());
    bool any = false;
    for (std::size_t r = 0; r < impl_.rowCount(); ++r) {
        const RowState& state = impl_.rows[r];
        if (state.gone || state.status != RowStatus::Deleted)
            continue;
        if (!any)
            out_.rawLine(1, "<rs:delete>");
        any = true;
        // A row deleted while Unmodified keeps its originals as its values.
        const RowChange* change = impl_.findChange(r);
        const RowValues values = change && change->original.size() == n
                                     ? RowValues{nullptr, 0, change->original.data()}
                                     : RowValues{&impl_.values, r};
        writeRow(2, values, nullptr, false);
    }
    if (any)
        out_.endTag(1, "rs:delete");
}

// Rows formatted apart, at most this many to a piece: large enough that handing pieces round
// costs little, small enough that a few pieces in flight per thread stay a few megabytes.
constexpr std::size_t mostRowsPerPiece = 4096;
// A smaller save is cut into smaller pieces (halving down to this), so that every thread gets
// a few of them.
constexpr std::size_t leastRowsPerPiece = 512;

std::size_t rowsPerPieceFor(std::size_t rows, unsigned threads) {
    std::size_t pieceRows = mostRowsPerPiece;
    while (pieceRows > leastRowsPerPiece && rows < pieceRows * 2 * threads)
        pieceRows /= 2;
    return pieceRows;
}

class Writer {
public:
    Writer(const Recordset::Impl& impl, QIODevice& device, unsigned threads)
        : impl_(impl)
        , out_(device)
        , threads_(threads) {}

    void run();

private:
    void chooseNames();
    void writeSchema();
    void writeField(int position);
    void writeData();
    // The rows of rs:data formatted by `threads` threads in pieces and written in their order.
    void writeRowsInPieces(bool& inInsert, unsigned threads);

    const Recordset::Impl& impl_;
    XmlLineWriter out_;
    unsigned threads_;
    std::size_t rowsPerPiece_ = mostRowsPerPiece;
    std::vector<QByteArray> names_;
    std::vector<std::string> prefixes_; // names_ as attribute prefixes of the rows' values
    std::vector<int> ordinals_;
};

void Writer::run() {
    chooseNames();
    writeSchema();
    writeData();
    out_.finish();
}

void Writer::chooseNames() {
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
        prefixes_.push_back(XmlLineWriter::attributePrefix(view(name)));
        names_.push_back(name);
    }
}

void Writer::writeSchema() {
    const int n = impl_.fieldCount();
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
}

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

void Writer::writeData() {
    out_.rawLine(0, "<rs:data>");
    bool inInsert = false;
    const std::size_t rows = impl_.rowCount();
    rowsPerPiece_ = rowsPerPieceFor(rows, threads_);
    // Every thread gets two pieces at least: for a few pieces, starting more threads costs more
    // than they give.
    const unsigned threads =
        unsigned(std::min<std::size_t>(threads_, (rows + rowsPerPiece_ - 1) / rowsPerPiece_ / 2));
    RowFormatter formatter(impl_, names_, prefixes_, out_);
    if (threads > 1)
        writeRowsInPieces(inInsert, threads);
    else
        formatter.writeRows(0, rows, inInsert);
    if (inInsert)
        out_.endTag(1, "rs:insert");
    formatter.writeDeletedRows();
    out_.endTag(0, "rs:data");
    out_.endTag(0, "xml");
}

void Writer::writeRowsInPieces(bool& inInsert, unsigned threads) {
    const std::size_t rows = impl_.rowCount();
    struct Piece {
        bool startsInInsert = false;
        std::unique_ptr<XmlLineWriter> out;
        std::exception_ptr error;
        bool done = false;
    };
    std::vector<Piece> pieces((rows + rowsPerPiece_ - 1) / rowsPerPiece_);
    // A piece starts inside an rs:insert when the last row written before it is new.
    bool open = inInsert;
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        pieces[p].startsInInsert = open;
        const std::size_t end = std::min(rows, (p + 1) * rowsPerPiece_);
        for (std::size_t r = p * rowsPerPiece_; r < end; ++r) {
            const RowState& state = impl_.rows[r];
            if (!state.gone && state.status != RowStatus::Deleted)
                open = state.status == RowStatus::New;
        }
    }

    // Writers of pieces already written, kept for the next pieces with their buffers' room.
    std::vector<std::unique_ptr<XmlLineWriter>> spare;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t nextPiece = 0;
    std::size_t writtenPieces = 0;
    bool stop = false;
    // Pieces formatted ahead of the one being written, so that memory stays bounded.
    const std::size_t ahead = 2 * std::size_t(threads);
    // Formats piece `p` into a spare writer (or a new one); the piece is then done, with its
    // bytes or the error that stopped it.
    const auto format = [&](std::size_t p, std::unique_ptr<XmlLineWriter> out) {
        std::exception_ptr error;
        try {
            if (!out)
                out = std::make_unique<XmlLineWriter>();
            out->reuse();
            RowFormatter formatter(impl_, names_, prefixes_, *out);
            bool in = pieces[p].startsInInsert;
            formatter.writeRows(p * rowsPerPiece_, std::min(rows, (p + 1) * rowsPerPiece_), in);
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(mutex);
            pieces[p].out = std::move(out);
            pieces[p].error = error;
            pieces[p].done = true;
        }
        changed.notify_all();
    };
    const auto takeSpare = [&spare] {
        std::unique_ptr<XmlLineWriter> out;
        if (!spare.empty()) {
            out = std::move(spare.back());
            spare.pop_back();
        }
        return out;
    };
    const auto work = [&] {
        for (;;) {
            std::size_t p;
            std::unique_ptr<XmlLineWriter> out;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] {
                    return stop || nextPiece >= pieces.size() || nextPiece < writtenPieces + ahead;
                });
                if (stop || nextPiece >= pieces.size())
                    return;
                p = nextPiece++;
                out = takeSpare();
            }
            format(p, std::move(out));
        }
    };
    // Writes the pieces in their order on the calling thread, which holds the device and the
    // progress; stops the other threads when it ends, written or failed.
    const auto writeInOrder = [&] {
        struct StopAll {
            std::mutex& mutex;
            std::condition_variable& changed;
            bool& stop;
            ~StopAll() {
                {
                    std::lock_guard lock(mutex);
                    stop = true;
                }
                changed.notify_all();
            }
        } stopAll{mutex, changed, stop};
        for (std::size_t p = 0; p < pieces.size(); ++p) {
            Piece& piece = pieces[p];
            std::unique_ptr<XmlLineWriter> out;
            bool mine = false;
            {
                std::unique_lock lock(mutex);
                // The piece due next is formatted here when no thread has taken it yet (the
                // first ones, or all of them where no thread could be started): waiting for it
                // would gain nothing.
                if (nextPiece == p) {
                    ++nextPiece;
                    mine = true;
                    out = takeSpare();
                } else {
                    changed.wait(lock, [&] { return piece.done; });
                }
            }
            if (mine)
                format(p, std::move(out));
            if (piece.error)
                std::rethrow_exception(piece.error);
            out_.passThrough(*piece.out);
            {
                std::lock_guard lock(mutex);
                spare.push_back(std::move(piece.out));
                ++writtenPieces;
            }
            reportProgress(qint64(std::min(rows, writtenPieces * rowsPerPiece_)), qint64(rows));
            changed.notify_all();
        }
    };
    // Task 0 (the calling thread's) writes; `threads` more format.
    runTasks(std::size_t(threads) + 1, threads + 1, [&](std::size_t k) {
        if (k == 0)
            writeInOrder();
        else
            work();
    });
    inInsert = open;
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
    Writer(impl, device, workerThreads()).run();
}

void writeXml(const Recordset& recordset, QIODevice& device) {
    writeXml(internalsOf(recordset), device);
}

QByteArray writeXml(const Recordset& recordset) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    writeXml(internalsOf(recordset), buffer);
    return bytes;
}

} // namespace ado
