#include "ado/Progress.h"
#include "ado/RecordsetImpl.h"
#include "ado/RecordsetXml.h"
#include "ado/WorkerPool.h"
#include "ado/WorkerThreads.h"
#include "ado/XmlReadContext.h"
#include "ado/XmlValueText.h"

#include "com/ComError.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ado {

namespace {

// Rows between two reports of progress to the thread's sink.
constexpr std::size_t progressEvery = 4096;
// Bytes of input read on one thread before their pages are given back.
constexpr std::ptrdiff_t passedEvery = std::ptrdiff_t(4) << 20;

// --- Plain rows read in pieces, in parallel ---
//
// Most of a large file is rows of one kind: one empty z:row tag each, straight inside rs:data
// (plain rows) or inside one rs:insert (new rows). Those are split into pieces at line starts and
// read by several threads, each piece into storage of its own, then appended in file order. A
// piece's start is only a guess (a value may hold a raw line break and '<'), so it is confirmed by
// the piece before it: that one must meet a tag at exactly that place. Wherever anything differs (a
// guess not confirmed, a tag that is not a plain row, an error, the row limit reached) the pieces
// stop there and the one-thread reader goes on from that place, so that the record set, and the
// first error in file order, are the same as one thread gives.

// Rows of a piece, as a thread read them.
struct Piece {
    const char* begin = nullptr;
    const char* end = nullptr; // the next piece's begin, or the end of the input
    ColumnStore store;
    std::size_t rows = 0;
    // New rows: the columns that rs:forcenull lists, as (row in the piece, field).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> forced;
    // Where reading in one thread must take over: `end` when every tag before it was a plain
    // row and a tag starts exactly at `end`.
    const char* stop = nullptr;
    bool failed = false; // an error stopped the piece: read it again in one thread
    bool done = false;
};

// Pieces no smaller than this by default: below, handing pieces round costs more than it saves.
constexpr std::size_t defaultSmallestPiece = 256 * 1024;
std::atomic<std::size_t> smallestPiece{0};

// The start of the first line at or after `from` whose first tag starts there (after the
// line's indentation), or nullptr.
const char* lineStartAfter(const char* from, const char* end) {
    while (from < end) {
        const void* hit = std::memchr(from, '\n', std::size_t(end - from));
        if (!hit)
            return nullptr;
        const char* p = static_cast<const char*>(hit) + 1;
        while (p < end && (*p == '\t' || *p == ' '))
            ++p;
        if (p < end && *p == '<')
            return p;
        from = p;
    }
    return nullptr;
}

// Where readRow() puts a row's values: a row of a store, or an array of one value per field.
struct RowTarget {
    ColumnStore* store = nullptr;
    std::size_t row = 0;
    FieldValue* values = nullptr;
};

// Tags whose name ends in ":row" within its first few bytes, among the tags that start in
// [p, stop); a tag's name may run on up to `end`.
std::size_t countRowTagsIn(const char* p, const char* stop, const char* end) {
    std::size_t rows = 0;
    while (p < stop) {
        const void* hit = std::memchr(p, '<', std::size_t(stop - p));
        if (!hit)
            break;
        p = static_cast<const char*>(hit) + 1;
        const char* q = p;
        while (q < end && q - p < 24 && *q != ':' && *q != ' ' && *q != '>' && *q != '/')
            ++q;
        if (end - q >= 5 && q[0] == ':' && q[1] == 'r' && q[2] == 'o' && q[3] == 'w' &&
            (q[4] == ' ' || q[4] == '/' || q[4] == '>' || q[4] == '\t' || q[4] == '\r' ||
             q[4] == '\n'))
            ++rows;
    }
    return rows;
}

// The same over [begin, end), a large input counted in stretches on several threads.
std::size_t countRowTags(const char* begin, const char* end, unsigned threads) {
    constexpr std::size_t smallestStretch = std::size_t(4) << 20;
    const std::size_t bytes = std::size_t(end - begin);
    const std::size_t used =
        std::min<std::size_t>(threads, std::max<std::size_t>(1, bytes / smallestStretch));
    if (used < 2)
        return countRowTagsIn(begin, end, end);
    // Four stretches a thread: a thread of the pool that starts late leaves a small part of the
    // input to the others, not a whole share to the calling thread.
    const std::size_t stretches = 4 * used;
    std::vector<std::size_t> counts(stretches, 0);
    const auto stretchBegin = [&](std::size_t k) { return begin + bytes / stretches * k; };
    const auto stretchEnd = [&](std::size_t k) {
        return k + 1 == stretches ? end : stretchBegin(k + 1);
    };
    runTasks(stretches, unsigned(used), [&](std::size_t k) {
        counts[k] = countRowTagsIn(stretchBegin(k), stretchEnd(k), end);
    });
    std::size_t rows = 0;
    for (std::size_t c : counts)
        rows += c;
    return rows;
}

// An estimate of the row tags in [begin, end) for a reader on one thread, which has no other
// thread to count them with: the rows in a few stretches spread over the input, scaled to its
// size, with a sixteenth more. Only the storage's first reservation depends on it; more rows than
// estimated make the storage grow as it does for rows added one by one. A small input is counted.
// `likely` is set to the estimate without that margin.
std::size_t estimateRowTags(const char* begin, const char* end, std::size_t& likely) {
    constexpr std::size_t stretch = std::size_t(64) << 10;
    constexpr std::size_t stretches = 8;
    const std::size_t bytes = std::size_t(end - begin);
    if (bytes <= 64 * stretch)
        return likely = countRowTagsIn(begin, end, end);
    std::size_t rows = 0;
    for (std::size_t k = 0; k < stretches; ++k) {
        const char* from = begin + (bytes - stretch) / (stretches - 1) * k;
        rows += countRowTagsIn(from, from + stretch, end);
    }
    const double perByte = double(rows) / double(stretches * stretch);
    const double estimate = perByte * double(bytes);
    likely = std::size_t(estimate);
    return std::size_t(estimate + estimate / 16) + 1;
}

class DataReader {
public:
    explicit DataReader(XmlReadContext& cx)
        : cx_(cx)
        , impl_(cx.impl) {}

    void run();

private:
    // Reads rows of one kind (plain or new) from the scanner's position into `piece`, up to the
    // tag at piece.end.
    void readPieceRows(Piece& piece, RowStatus status);
    // Reads the rows of one kind ahead in pieces on several threads and appends them with that
    // status; leaves the scanner where reading in one thread goes on. Does nothing when what is
    // left of the input is small or there is one thread.
    void readRowsInPieces(RowStatus status);
    // Whether that many physical rows stay within what the input's size allows.
    bool withinRowLimit(std::size_t rows) const;
    // Makes the room of rowsToReserve_, once.
    void reserveRows();
    bool isRow() {
        // Most tags are rows, spelled as the last one was: no namespace lookup for those.
        if (!rowName_.empty() && sameName(cx_.tag.name, rowName_))
            return true;
        if (!cx_.isElement(XmlNs::RowsetSchema, "row"))
            return false;
        rowName_ = cx_.tag.name;
        return true;
    }
    // Reads the attributes of the z:row just read into `values` (one per field, null before),
    // and the columns that its rs:forcenull lists into `forced` (rs:forcenull is ignored when
    // `forced` is nullptr). A listed column whose value is present is not forced. Returns
    // whether the row has an rs:forcenull (without one, `forced` is all zeros).
    bool readRow(const RowTarget& target, std::vector<char>* forced);
    // Parses a binary value straight into its column's arena; false when the column does not
    // take it that way (the value is then read as any other).
    bool readBinary(ColumnStore& store, std::size_t row, int field, const XmlAttribute& a);
    struct FieldSlot;
    // Parses a plain value (a number, date, GUID or Boolean) straight into its typed column.
    void readPlain(Column& column, std::size_t row, const XmlAttribute& a, const FieldSlot& slot);
    // Decodes a text value straight into its column's arena.
    void readText(ColumnStore& store, std::size_t row, int field, std::string_view raw);
    void readSection(RowStatus status); // rs:insert or rs:delete
    void readUpdate();
    void walk(int depth); // the children of rs:data or of an element without namespace
    std::size_t addRow(RowStatus status);
    [[noreturn]] void failValue(const XmlAttribute& a, const FieldInfo& info);
    void readForceNull(const XmlAttribute& a, std::vector<char>& forced);
    // Records the nulls that a new row's rs:forcenull listed (one flag per field) as assigned.
    void recordForcedNulls(std::size_t row, const std::vector<char>& forced);

    XmlReadContext& cx_;
    Recordset::Impl& impl_;
    std::vector<char> forced_;
    bool forcedClear_ = false; // forced_ holds a zero per field
    // Entries of change details shared by the new rows whose rs:forcenull listed the same fields,
    // by those fields' flags: a large file holds few different lists, and an entry per row would
    // cost more than the row's values.
    std::unordered_map<std::string, std::uint32_t> forcedEntries_;
    std::string_view children_; // child rows of the row last read, as they stand
    // Per field, what reading a row needs of it, kept together.
    struct FieldSlot {
        std::string_view xmlName;
        // A name of up to eight bytes as a word, to compare with a name in the input at once,
        // and the mask of its bytes (0 for a longer name).
        std::uint64_t nameWord;
        std::uint64_t nameMask;
        const FieldInfo* info;
        bool text;   // its values are texts
        bool binary; // its values are binaries
        bool plain;  // its values are plain (parsePlainValue)
        // For a plain one: its parse, and the column layout that takes the parsed value as it is.
        PlainReader reader;
        ColumnLayout layout;
        const DataTypeTraits* traits;
    };
    std::vector<FieldSlot> slots_;
    void prepareSlots();
    // Whether `name`, an attribute name in the input (which ends at `inputEnd`), is the slot's.
    static bool isNameOf(const FieldSlot& slot, std::string_view name, const char* inputEnd) {
        const std::size_t n = name.size();
        if (n != slot.xmlName.size())
            return false;
        // A short name's eight bytes are read at once when the input goes on that far (a name
        // is followed by at least its '=' and a quoted value).
        if (std::endian::native == std::endian::little && slot.nameMask != 0 &&
            inputEnd - name.data() >= 8) {
            std::uint64_t word;
            std::memcpy(&word, name.data(), 8);
            return ((word ^ slot.nameWord) & slot.nameMask) == 0;
        }
        return sameName(slot.xmlName, name);
    }
    std::string_view rowName_; // the name of the last row tag, as the file spells it
    unsigned threads_ = 1;
    std::size_t expectedRows_ = 0; // rows counted ahead
    std::size_t likelyRows_ = 0;   // the same without the margin of an estimate
    // Rows to make room for before the first row is stored (0 once done): made by the first
    // addRow(), or while threads read the first pieces.
    std::size_t rowsToReserve_ = 0;
    // On one thread, the room is made once this many rows are read (0: at the first row), from
    // one region that also takes the texts still to come, as much as those rows held per row.
    std::size_t rowsBeforeReserve_ = 0;
    std::size_t smallestRegion_ = StorageRegion::smallest; // bytes
    // Set for the reader of a piece: the rows it reads are no longer wanted.
    const std::atomic<bool>* cancelled_ = nullptr;
    const char* passedUpTo_ = nullptr; // on one thread: the input before it was told as passed
};

void DataReader::failValue(const XmlAttribute& a, const FieldInfo& info) {
    throw com::ComError(
        QStringLiteral("%1, en %2.")
            .arg(valueDoesNotFit(quoted(cx_.value(a)), info), cx_.scanner.where(a.position)));
}

bool DataReader::withinRowLimit(std::size_t rows) const {
    // Each row costs its fields' values whatever the file spells of it; a file of empty rows
    // over a wide schema must not make the reader allocate without bound.
    const std::size_t inputBytes = std::size_t(cx_.scanner.end() - cx_.scanner.begin());
    return rows * std::size_t(impl_.fieldCount()) <= 16 * inputBytes + (std::size_t(1) << 20);
}

// Rows read before the storage of a large file on one thread is reserved: enough to tell how
// many bytes of text a row holds, few enough that reading them costs nothing to speak of.
constexpr std::size_t sampledRows = 64;
// The fewest rows expected for that, unless setSmallestStorageRegion() says otherwise (0).
constexpr std::size_t defaultRegionRows = 16 * sampledRows;
std::atomic<std::size_t> smallestRegionRows{0};

void DataReader::reserveRows() {
    const std::size_t have = impl_.rows.size();
    if (rowsBeforeReserve_ == 0 || have == 0 || rowsToReserve_ <= have) {
        impl_.reserveRows(rowsToReserve_);
        rowsToReserve_ = 0;
        return;
    }
    const std::size_t rows = rowsToReserve_;
    rowsToReserve_ = 0;
    // Each text column's bytes so far, per row, for the rows likely still to come, but never
    // more in all than the input left could spell. Texts beyond go to blocks of their own.
    const std::size_t n = std::size_t(impl_.fieldCount());
    const double left = double(std::max(likelyRows_, have) - have);
    std::vector<std::size_t> expected(n, 0);
    double sum = 0;
    for (std::size_t f = 0; f < n; ++f) {
        const Column& column = impl_.values.column(int(f));
        if (column.layout() != ColumnLayout::Bytes)
            continue;
        const double bytes = double(column.liveBytes()) / double(have) * left;
        expected[f] = std::size_t(bytes);
        sum += bytes;
    }
    const double inputLeft = double(cx_.scanner.end() - cx_.scanner.position());
    if (sum > inputLeft)
        for (std::size_t& e : expected)
            e = std::size_t(double(e) * inputLeft / sum);
    impl_.rows.reserve(rows);
    impl_.values.reserveInRegion(rows, expected, smallestRegion_);
}

std::size_t DataReader::addRow(RowStatus status) {
    if (!withinRowLimit(impl_.rows.size() + 1))
        cx_.fail(QStringLiteral("demasiadas filas para el tamaño del archivo"), cx_.tag.position);
    if (impl_.rows.size() % progressEvery == 0) {
        reportProgress(cx_.scanner.position() - cx_.scanner.begin(),
                       cx_.scanner.end() - cx_.scanner.begin());
        // The file's pages behind the rows are given back every few megabytes.
        const char* from = passedUpTo_ ? passedUpTo_ : cx_.scanner.begin();
        if (cx_.passed && cx_.tag.position - from >= passedEvery) {
            cx_.passed(from, cx_.tag.position);
            passedUpTo_ = cx_.tag.position;
        }
    }
    if (rowsToReserve_ > 0 && impl_.rows.size() >= rowsBeforeReserve_)
        reserveRows();
    return impl_.appendRow(status);
}

void DataReader::readPieceRows(Piece& piece, RowStatus status) {
    const std::size_t n = std::size_t(impl_.fieldCount());
    for (;;) {
        if (cancelled_ && cancelled_->load(std::memory_order_relaxed)) {
            piece.failed = true;
            return;
        }
        const char* before = cx_.scanner.position();
        if (!cx_.next()) {
            piece.stop = before;
            return;
        }
        if (cx_.tag.position >= piece.end || cx_.tag.kind != XmlTag::Kind::Empty || !isRow()) {
            piece.stop = cx_.tag.position;
            return;
        }
        piece.store.appendNullRows(1);
        const RowTarget values{&piece.store, piece.rows};
        if (status == RowStatus::New) {
            if (readRow(values, &forced_))
                for (std::size_t f = 0; f < n; ++f)
                    if (forced_[f])
                        piece.forced.emplace_back(std::uint32_t(piece.rows), std::uint32_t(f));
        } else {
            readRow(values, nullptr);
        }
        ++piece.rows;
    }
}

void DataReader::readRowsInPieces(RowStatus status) {
    const unsigned threads = threads_;
    const std::size_t n = std::size_t(impl_.fieldCount());
    if (threads < 2 || n == 0)
        return;
    const char* const begin = cx_.scanner.position();
    const char* const end = cx_.scanner.end();
    const std::size_t bytes = std::size_t(end - begin);
    const std::size_t smallest = smallestPiece.load(std::memory_order_relaxed);
    const std::size_t pieceBytes = std::max(smallest > 0 ? smallest : defaultSmallestPiece,
                                            bytes / (4 * std::size_t(threads)));
    std::vector<Piece> pieces;
    for (const char* p = begin; p < end;) {
        const char* next =
            std::size_t(end - p) >= 2 * pieceBytes ? lineStartAfter(p + pieceBytes, end) : nullptr;
        Piece piece;
        piece.begin = p;
        piece.end = next ? next : end;
        pieces.push_back(std::move(piece));
        p = next ? next : end;
    }
    if (pieces.size() < 2)
        return;
    {
        // Only where rows of that kind follow: otherwise one thread goes on at once.
        XmlScanner ahead = cx_.scanner;
        XmlTag tag;
        try {
            if (!ahead.next(tag))
                return;
        } catch (const com::ComError&) {
            return;
        }
        if (tag.kind != XmlTag::Kind::Empty || cx_.nsOf(tag.prefix()) != XmlNs::RowsetSchema ||
            tag.localName() != "row")
            return;
    }
    const std::size_t rowsPerPiece = expectedRows_ / pieces.size() + 16;
    // The pieces' columns are laid out as the record set's, taken before any piece is appended.
    const ColumnStore layout = impl_.values.emptyLike();
    std::atomic<bool> cancelled{false};

    std::mutex mutex;
    std::condition_variable changed;
    std::size_t nextPiece = 0;
    std::size_t mergedPieces = 0;
    bool stop = false;
    // Pieces read ahead of the one being appended, so that memory stays bounded.
    const std::size_t ahead = 2 * std::size_t(threads);
    // Reads piece `p` into storage of its own; the piece is then done, read or failed.
    const auto readPiece = [&](std::size_t p) {
        Piece& piece = pieces[p];
        try {
            Recordset::Impl storage;
            storage.fields = impl_.fields;
            XmlReadContext context(cx_.scanner.begin(), end, storage);
            context.scanner.seek(piece.begin);
            context.depth = cx_.depth;
            context.openElements = cx_.openElements;
            context.prefixes = cx_.prefixes;
            context.xmlNames = cx_.xmlNames;
            context.byXmlName = cx_.byXmlName;
            context.byFoldedXmlName = cx_.byFoldedXmlName;
            DataReader reader(context);
            reader.prepareSlots();
            reader.cancelled_ = &cancelled;
            piece.store = layout.emptyLike();
            piece.store.reserve(rowsPerPiece);
            reader.readPieceRows(piece, status);
            // Spare room, and the file's pages of the rows read, given back here.
            piece.store.releaseSpare();
            if (cx_.passed && piece.stop > piece.begin)
                cx_.passed(piece.begin, piece.stop);
        } catch (...) {
            // Read again by one thread, which raises the error where it stands.
            piece.failed = true;
        }
        {
            std::lock_guard lock(mutex);
            piece.done = true;
        }
        changed.notify_all();
    };
    const auto work = [&] {
        for (;;) {
            std::size_t p;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] {
                    return stop || nextPiece >= pieces.size() || nextPiece < mergedPieces + ahead;
                });
                if (stop || nextPiece >= pieces.size())
                    return;
                p = nextPiece++;
            }
            readPiece(p);
        }
    };
    const char* resume = end;
    // Appends the pieces in file order on the calling thread, which tells the progress; stops
    // the other threads when it ends, appended, stopped early or failed.
    const auto appendInOrder = [&] {
        struct StopAll {
            std::mutex& mutex;
            std::condition_variable& changed;
            bool& stop;
            std::atomic<bool>& cancelled;
            ~StopAll() {
                cancelled = true;
                {
                    std::lock_guard lock(mutex);
                    stop = true;
                }
                changed.notify_all();
            }
        } stopAll{mutex, changed, stop, cancelled};
        reserveRows();
        for (std::size_t p = 0; p < pieces.size(); ++p) {
            Piece& piece = pieces[p];
            bool mine = false;
            {
                std::unique_lock lock(mutex);
                // The piece due next is read here when no thread has taken it yet (while the
                // pool's threads are busy elsewhere): waiting for it would gain nothing.
                if (nextPiece == p) {
                    ++nextPiece;
                    mine = true;
                } else {
                    changed.wait(lock, [&] { return piece.done; });
                }
            }
            if (mine)
                readPiece(p);
            if (piece.failed || !withinRowLimit(impl_.rows.size() + piece.rows)) {
                resume = piece.begin;
                return;
            }
            // The storage was reserved for the rows counted ahead; the piece's texts join it
            // as they are, and the piece's storage is given back as it is appended.
            const std::size_t base = impl_.rows.size();
            impl_.rows.resize(base + piece.rows, RowState{status, false, RowState::noChange});
            impl_.values.append(std::move(piece.store));
            std::vector<char> flags;
            for (std::size_t i = 0; i < piece.forced.size();) {
                const std::uint32_t row = piece.forced[i].first;
                flags.assign(n, 0);
                for (; i < piece.forced.size() && piece.forced[i].first == row; ++i)
                    flags[piece.forced[i].second] = 1;
                recordForcedNulls(base + row, flags);
            }
            {
                std::lock_guard lock(mutex);
                ++mergedPieces;
            }
            changed.notify_all();
            reportProgress(piece.end - cx_.scanner.begin(),
                           cx_.scanner.end() - cx_.scanner.begin());

            if (piece.stop != piece.end) {
                resume = piece.stop;
                return;
            }
        }
    };
    // Task 0 (the calling thread's) appends; `threads` more read.
    runTasks(std::size_t(threads) + 1, threads + 1, [&](std::size_t k) {
        if (k == 0)
            appendInOrder();
        else
            work();
    });
    cx_.scanner.seek(resume);
}

void DataReader::readText(ColumnStore& store, std::size_t row, int field, std::string_view raw) {
    Column& column = store.column(field);
    if (raw.empty() && column.layout() == ColumnLayout::Bytes) {
        column.commitBytes(row, FieldValue::Kind::Text, 0);
        return;
    }
    const std::size_t most = maxDecodedTextSize(raw.size());
    if (column.layout() != ColumnLayout::Bytes || most > Column::maxBytes) {
        column.set(row, FieldValue::fromValidUtf8(decodeAttributeText(raw, cx_.scanner)));
        return;
    }
    // Room for a few bytes more than the text needs lets the decoder copy whole blocks up to its
    // end; only the bytes used are kept.
    const std::size_t room = raw.size() + textSlack;
    std::size_t used = decodeAttributeTextInto(raw, column.bytesRoom(room), room, cx_.scanner);
    if (used == noRoom)
        used = decodeAttributeTextInto(raw, column.bytesRoom(most), most, cx_.scanner);
    column.commitReadBytes(row, FieldValue::Kind::Text, used);
}

void DataReader::prepareSlots() {
    slots_.clear();
    slots_.reserve(impl_.fields.size());
    for (std::size_t f = 0; f < impl_.fields.size(); ++f) {
        const DataType type = impl_.fields[f].type;
        const bool binary = type == DataType::adBinary || type == DataType::adVarBinary ||
                            type == DataType::adLongVarBinary;
        std::uint64_t word = 0;
        std::memcpy(&word, cx_.xmlNames[f].data(),
                    std::min<std::size_t>(8, cx_.xmlNames[f].size()));
        const PlainReader reader = plainReaderOf(type);
        ColumnLayout layout = ColumnLayout::Word;
        if (reader == PlainReader::Boolean)
            layout = ColumnLayout::Boolean;
        else if (reader == PlainReader::DateTime)
            layout = ColumnLayout::DateTime;
        else if (reader == PlainReader::Guid)
            layout = ColumnLayout::Guid;
        const std::size_t length = cx_.xmlNames[f].size();
        const std::uint64_t mask = length > 8    ? 0
                                   : length == 8 ? ~std::uint64_t(0)
                                                 : (std::uint64_t(1) << (8 * length)) - 1;
        slots_.push_back(FieldSlot{cx_.xmlNames[f], word, mask, &impl_.fields[f], holdsText(type),
                                   binary, reader != PlainReader::None, reader, layout,
                                   &traitsOf(type)});
    }
}

void DataReader::readPlain(Column& column, std::size_t row, const XmlAttribute& a,
                           const FieldSlot& slot) {
    // Most values hold no reference: read where they stand.
    const std::string_view text = needsDecoding(a) ? cx_.value(a) : a.rawValue;
    const FieldInfo& info = *slot.info;
    using Kind = FieldValue::Kind;
    if (column.layout() == slot.layout) {
        // The parse chosen for the column, its value stored as it comes.
        bool ok = false;
        switch (slot.reader) {
        case PlainReader::Integer: {
            std::int64_t v = 0;
            if ((ok = parseIntegerValue(text, *slot.traits, v)))
                column.setWord(row, Kind::Integer, std::uint64_t(v));
            break;
        }
        case PlainReader::Unsigned: {
            std::uint64_t v = 0;
            if ((ok = parseUnsignedValue(text, *slot.traits, v)))
                column.setWord(row, Kind::Unsigned, v);
            break;
        }
        case PlainReader::Boolean: {
            bool v = false;
            if ((ok = parseBooleanValue(text, v)))
                column.setBoolean(row, v);
            break;
        }
        case PlainReader::Double: {
            double v = 0;
            if ((ok = parseDoubleValue(text, info.type, v)))
                column.setWord(row, Kind::Double, std::bit_cast<std::uint64_t>(v));
            break;
        }
        case PlainReader::Currency: {
            std::int64_t units = 0;
            if ((ok = parseCurrencyValue(text, units)))
                column.setWord(row, Kind::Currency, std::uint64_t(units));
            break;
        }
        case PlainReader::DateTime: {
            DateTime d;
            if ((ok = parseDateTimeValue(text, info.type, d)))
                column.setDateTime(row, d);
            break;
        }
        case PlainReader::Guid: {
            QUuid g;
            if ((ok = parseGuidValue(text, g)))
                column.setGuid(row, g);
            break;
        }
        case PlainReader::None:
            break;
        }
        if (!ok)
            failValue(a, info);
        return;
    }
    PlainValue v;
    if (parsePlainValue(text, info, v) != PlainParse::Parsed)
        failValue(a, info);
    column.set(row, plainFieldValue(v));
}

bool DataReader::readBinary(ColumnStore& store, std::size_t row, int field, const XmlAttribute& a) {
    Column& column = store.column(field);
    const std::string_view text = needsDecoding(a) ? cx_.value(a) : a.rawValue;
    const std::size_t most = text.size() / 2;
    if (column.layout() != ColumnLayout::Bytes || most > Column::maxBytes)
        return false;
    std::size_t used = 0;
    if (most > 0 && !parseBinaryInto(text, column.bytesRoom(most), used))
        failValue(a, *slots_[std::size_t(field)].info);
    column.commitReadBytes(row, FieldValue::Kind::Binary, used);
    return true;
}

bool DataReader::readRow(const RowTarget& target, std::vector<char>* forced) {
    const int n = impl_.fieldCount();
    // forced_ stays all zeros after a row without rs:forcenull: no pass over it for the next.
    if (forced && !(forced == &forced_ && forcedClear_))
        forced->assign(std::size_t(n), 0);
    if (forced == &forced_)
        forcedClear_ = false;
    bool listed = false;
    const FieldSlot* const slots = slots_.data();
    const XmlAttribute* const attributes = cx_.tag.attributes.data();
    const std::size_t count = cx_.tag.attributes.size();
    const char* const inputEnd = cx_.scanner.end();
    // Rows usually list their attributes in column order: the next column is tried first.
    int guess = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const XmlAttribute& a = attributes[k];
        int field;
        if (guess < n && isNameOf(slots[guess], a.name, inputEnd))
            field = guess;
        else
            field = cx_.fieldOfXmlName(a.name);
        if (field < 0) {
            if (forced && cx_.attributeNs(a.name) == XmlNs::Rowset &&
                a.name.ends_with(":forcenull")) {
                readForceNull(a, *forced);
                listed = true;
            }
            // Attributes that the schema does not declare are ignored.
            continue;
        }
        guess = field + 1;
        const FieldSlot& slot = slots[field];
        if (slot.text) {
            if (target.store)
                readText(*target.store, target.row, field, a.rawValue);
            else
                target.values[field] =
                    FieldValue::fromValidUtf8(decodeAttributeText(a.rawValue, cx_.scanner));
            continue;
        }
        const FieldInfo& info = *slot.info;
        if (slot.binary && target.store && readBinary(*target.store, target.row, field, a))
            continue;
        if (slot.plain && target.store) {
            readPlain(target.store->column(field), target.row, a, slot);
            continue;
        }
        std::optional<FieldValue> v = parseValueUtf8(cx_.value(a), info);
        if (!v)
            failValue(a, info);
        if (target.store)
            target.store->set(target.row, field, std::move(*v));
        else
            target.values[field] = std::move(*v);
    }
    if (listed)
        for (int f = 0; f < n; ++f)
            if (target.store ? !target.store->isNull(target.row, f) : !target.values[f].isNull())
                (*forced)[std::size_t(f)] = 0;
    // Child rows of chapters, kept as they stand.
    children_ = {};
    if (cx_.tag.kind == XmlTag::Kind::Start) {
        const char* start = cx_.scanner.position();
        cx_.skipElement();
        children_ = std::string_view(start, std::size_t(cx_.tag.position - start));
    }
    if (forced == &forced_)
        forcedClear_ = !listed;
    return listed;
}

void DataReader::recordForcedNulls(std::size_t row, const std::vector<char>& forced) {
    if (std::find(forced.begin(), forced.end(), 1) == forced.end())
        return;
    const int n = impl_.fieldCount();
    if (impl_.rows[row].change != RowState::noChange) {
        RowChange& change = impl_.changeOf(row);
        for (int f = 0; f < n; ++f)
            if (forced[std::size_t(f)])
                change.setAssigned(f, n);
        return;
    }
    const auto [at, added] = forcedEntries_.try_emplace(std::string(forced.begin(), forced.end()),
                                                        std::uint32_t(impl_.changes.size()));
    if (added) {
        // Never changed in place: changeOf() gives a row its own copy before it changes.
        RowChange change;
        change.shared = true;
        for (int f = 0; f < n; ++f)
            if (forced[std::size_t(f)])
                change.setAssigned(f, n);
        impl_.changes.push_back(std::move(change));
    }
    impl_.rows[row].change = at->second;
}

void DataReader::readForceNull(const XmlAttribute& a, std::vector<char>& forced) {
    const std::string_view list = cx_.value(a);
    std::size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && isXmlSpace(list[i]))
            ++i;
        std::size_t j = i;
        while (j < list.size() && !isXmlSpace(list[j]))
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
    if (status == RowStatus::New)
        readRowsInPieces(status);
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
            if (readRow(RowTarget{&impl_.values, r}, &forced_))
                recordForcedNulls(r, forced_);
        } else {
            readRow(RowTarget{&impl_.values, r}, nullptr);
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
                    readRow(RowTarget{nullptr, 0, original.data()}, nullptr);
                    haveOriginal = true;
                } else {
                    cx_.skipElement();
                }
            }
            continue;
        }
        if (isRow()) {
            std::fill(changed.begin(), changed.end(), FieldValue());
            readRow(RowTarget{nullptr, 0, changed.data()}, &forced);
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
            impl_.setValue(r, int(f), std::move(last[f]));
        return;
    }
    const std::size_t r = addRow(RowStatus::Modified);
    RowChange& change = impl_.changeOf(r);
    for (std::size_t f = 0; f < n; ++f) {
        const int field = int(f);
        if (!changed[f].isNull()) {
            impl_.setValue(r, field, std::move(changed[f]));
            change.setAssigned(field, int(n));
        } else if (forced[f]) {
            change.setAssigned(field, int(n));
        } else {
            impl_.setValue(r, field, original[f]);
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
            readRow(RowTarget{&impl_.values, r}, nullptr);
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
    prepareSlots();
    // Rows are counted (on one thread: estimated) ahead so that the storage is allocated once.
    threads_ = workerThreads();
    const char* end = cx_.scanner.end();
    const std::size_t rows = threads_ > 1
                                 ? likelyRows_ = countRowTags(cx_.scanner.begin(), end, threads_)
                                 : estimateRowTags(cx_.scanner.position(), end, likelyRows_);
    const std::size_t n = std::size_t(impl_.fieldCount());
    const std::size_t inputBytes = std::size_t(end - cx_.scanner.begin());
    if (n > 0 && rows * n <= 16 * inputBytes + (std::size_t(1) << 20))
        rowsToReserve_ = rows;
    const std::size_t smallest = smallestRegionRows.load(std::memory_order_relaxed);
    if (threads_ == 1 && rowsToReserve_ >= (smallest > 0 ? smallest : defaultRegionRows)) {
        rowsBeforeReserve_ =
            smallest > 0 ? std::clamp<std::size_t>(smallest / 2, 1, sampledRows) : sampledRows;
        if (smallest > 0)
            smallestRegion_ = 0;
    }
    expectedRows_ = rows;
    readRowsInPieces(RowStatus::Unmodified);
    walk(cx_.depth);
}

} // namespace

void readData(XmlReadContext& context) {
    DataReader(context).run();
}

void setSmallestReadPiece(std::size_t bytes) {
    smallestPiece.store(bytes, std::memory_order_relaxed);
}

void setSmallestStorageRegion(std::size_t rows) {
    smallestRegionRows.store(rows, std::memory_order_relaxed);
}

} // namespace ado
