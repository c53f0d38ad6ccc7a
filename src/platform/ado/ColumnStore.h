#pragma once

#include "ado/DataType.h"
#include "ado/FieldValue.h"
#include "com/Export.h"

#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

namespace ado {

// How a column holds its values, chosen from its field's type (columnLayoutOf).
enum class ColumnLayout : std::uint8_t {
    Boolean,  // one byte per row
    Word,     // eight bytes per row: a signed or unsigned integer, a double or currency units
    DateTime, // the 12 bytes of a DateTime
    Guid,     // the 16 bytes of a QUuid
    Bytes,    // texts and binaries: where and how long (8 bytes), into the column's arena
    Generic,  // a FieldValue per row
};

// One allocation that a reader's fresh storage is carved from: the rows reserved for a file and
// its texts' bytes, laid one after the other and asked to be backed by large pages, so that
// filling them costs a few page faults instead of one per 4 KiB page. It is taken from while
// open (one thread at a time) and ends when the last column part that lives in it goes; the
// pages of a part that is no longer used go back to the system at once, unless the whole
// region goes with it (see letGoWhole()).
//
// An ended region of a file of a few megabytes is kept, pages and all, for the next region
// asked for (one at a time): opening such files one after another then costs no fresh pages,
// as the C library's heap reuses what a closed record set freed. giveBackKeptRegion() (and
// giveBackFreedMemory(), which the application calls once idle after a large open) frees it.
class PLATFORM_EXPORT StorageRegion {
public:
    // A region of `bytes` bytes, open for taking, in the kept region when it fits; nullptr when
    // memory runs out.
    static std::shared_ptr<StorageRegion> create(std::size_t bytes);
    // Smaller regions take no large page: ColumnStore::reserveInRegion() makes none.
    static constexpr std::size_t smallest = std::size_t(2) << 20;
    // Larger regions are freed when they end, not kept: a file that large is one after whose
    // open the application gives freed memory back anyway (giveBackFreedMemory()).
    static constexpr std::size_t largestKept = std::size_t(16) << 20;
    // `base` (from posix_memalign, `allocated` bytes) is the region's from now on.
    StorageRegion(char* base, std::size_t size, std::size_t allocated)
        : base_(base)
        , size_(size)
        , allocated_(allocated) {}
    StorageRegion(const StorageRegion&) = delete;
    StorageRegion& operator=(const StorageRegion&) = delete;
    ~StorageRegion();

    // `bytes` bytes of the region on a 64-byte boundary, or nullptr when it is closed or has
    // no room for them. Each is a part, which ends with partGone().
    char* take(std::size_t bytes) {
        const std::size_t at = (used_ + 63) & ~std::size_t(63);
        if (closed_ || at > size_ || size_ - at < bytes)
            return nullptr;
        used_ = at + bytes;
        parts_.fetch_add(1, std::memory_order_relaxed);
        return base_ + at;
    }
    // No more taking: whatever grows later is allocated on its own.
    void close() { closed_ = true; }
    bool holds(const void* p) const {
        const char* c = static_cast<const char*>(p);
        return c >= base_ && c < base_ + size_;
    }
    // Bytes of the region no part uses any more: their whole pages go back to the system.
    void giveBack(const void* p, std::size_t bytes) const;
    // A part that take() gave ends: its pages go back as giveBack()'s do.
    void partGone(const void* p, std::size_t bytes) {
        parts_.fetch_sub(1, std::memory_order_relaxed);
        if (!goingWhole_.load(std::memory_order_relaxed))
            giveBack(p, bytes);
    }
    // Parts taken and not yet gone.
    std::size_t parts() const { return parts_.load(std::memory_order_relaxed); }
    // Whoever is about to end `parts` parts tells so: when they are all the region has, their
    // pages stay (the region ends with them, kept whole or freed) instead of going back one by
    // one. Returns whether they were.
    bool letGoWhole(std::size_t parts) {
        const bool whole = parts > 0 && parts == this->parts();
        if (whole)
            goingWhole_.store(true, std::memory_order_relaxed);
        return whole;
    }
    std::size_t size() const { return size_; }
    std::size_t used() const { return used_; }
    const char* base() const { return base_; }

private:
    char* base_; // from posix_memalign, on a large page's boundary
    std::size_t size_;
    std::size_t allocated_;
    std::size_t used_ = 0;
    bool closed_ = false;
    std::atomic<std::size_t> parts_{0};
    std::atomic<bool> goingWhole_{false};
};

// Frees the region kept for the next one (see StorageRegion). Returns the bytes freed.
PLATFORM_EXPORT std::size_t giveBackKeptRegion();
// Bytes of the region kept for the next one, 0 when none is.
PLATFORM_EXPORT std::size_t keptRegionBytes();

// Row storage from the C library, or from a region while it is open; it gives back to each what
// came from it.
template <class T> class RowAllocator {
public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = std::false_type;

    RowAllocator() = default;
    explicit RowAllocator(std::shared_ptr<StorageRegion> region)
        : region_(std::move(region)) {}
    template <class U>
    RowAllocator(const RowAllocator<U>& other) // NOLINT: rebinding keeps the region
        : region_(other.region()) {}

    T* allocate(std::size_t n) {
        if (region_)
            if (char* p = region_->take(n * sizeof(T)))
                return reinterpret_cast<T*>(p);
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) {
        if (region_ && region_->holds(p))
            region_->partGone(p, n * sizeof(T));
        else
            std::allocator<T>().deallocate(p, n);
    }
    const std::shared_ptr<StorageRegion>& region() const { return region_; }
    friend bool operator==(const RowAllocator& a, const RowAllocator& b) {
        return a.region_ == b.region_;
    }

private:
    std::shared_ptr<StorageRegion> region_;
};

// The layout of the values of a type: integers, the binary floating types and currency in eight
// bytes, dates and times as DateTime, texts and binaries in an arena, exact decimals as they are.
PLATFORM_EXPORT ColumnLayout columnLayoutOf(DataType type);

// The values of one field, row by row. Besides its layout's bytes every row has a kind byte:
// the Kind of the value it holds, Null included, so that a column gives back exactly the Kind
// that was stored (an unsigned type narrower than int may hold Integer and Unsigned values,
// a numeric column doubles and currency). A value that its layout cannot hold (which the
// record set's conversions never make) turns the column into a Generic one first: nothing is
// lost.
//
// Texts and binaries are bytes in the column's arena, a list of blocks that rows refer to by
// block and place, so that the arena grows without copying and another column's blocks join it
// as they are. Replacing a value appends its bytes; the arena is compacted once the bytes no row
// refers to outnumber the others, which keeps replacement amortised O(1).
//
// Reads are const and safe from several threads at once; writes need the column to themselves.
class PLATFORM_EXPORT Column {
public:
    explicit Column(ColumnLayout layout = ColumnLayout::Generic);

    ColumnLayout layout() const { return layout_; }
    std::size_t size() const { return size_; }

    // --- Values ---
    FieldValue::Kind kind(std::size_t row) const {
        return layout_ == ColumnLayout::Generic ? generic_[row].kind()
                                                : FieldValue::Kind(kinds_[row]);
    }
    bool isNull(std::size_t row) const { return kind(row) == FieldValue::Kind::Null; }
    // The kind bytes of the rows, size() of them, for whoever scans many rows; none for a
    // Generic column (kind() tells its rows' kinds).
    const std::uint8_t* kindBytes() const {
        return layout_ == ColumnLayout::Generic ? nullptr : kinds_.data();
    }
    FieldValue value(std::size_t row) const;
    // Raises std::bad_alloc, the row unchanged, when memory runs out.
    void set(std::size_t row, const FieldValue& value);
    void set(std::size_t row, FieldValue&& value);
    void setNull(std::size_t row);

    // Typed reads for whoever formats many values (the writer): valid only where kind(row) is
    // that value's Kind and the layout is not Generic (genericAt() is for a Generic column).
    bool boolAt(std::size_t row) const { return fixed_[row] != 0; }
    std::int64_t int64At(std::size_t row) const { return load<std::int64_t>(row); }
    std::uint64_t uint64At(std::size_t row) const { return load<std::uint64_t>(row); }
    double doubleAt(std::size_t row) const { return load<double>(row); }
    Currency currencyAt(std::size_t row) const { return Currency{load<std::int64_t>(row)}; }
    DateTime dateTimeAt(std::size_t row) const { return load<DateTime>(row); }
    QUuid guidAt(std::size_t row) const { return load<QUuid>(row); }
    // The bytes of a Text (well-formed UTF-8) or Binary value, valid until the column changes.
    std::string_view bytesAt(std::size_t row) const { return viewOf(blocks_, refAt(row)); }
    const FieldValue& genericAt(std::size_t row) const { return generic_[row]; }

    // For a reader that decodes a text straight into the arena (Bytes layout only): room for
    // up to `bytes` bytes, then commitBytes() with the bytes used, which become the row's value
    // of that Kind (Text or Binary). The room stays valid until the column changes otherwise.
    char* bytesRoom(std::size_t bytes) {
        if (bytes < longLength && !blocks_.empty()) {
            Block& last = blocks_.back();
            if (last.capacity - last.size >= bytes && last.size < blockReach) {
                roomAfterLength_ = false;
                return last.data() + last.size;
            }
        }
        return roomInNewBlock(bytes);
    }
    void commitBytes(std::size_t row, FieldValue::Kind kind, std::size_t used) {
        std::uint64_t ref = 0;
        if (used > 0 && used < longLength && !roomAfterLength_) {
            // The usual case, inline: bytes at the end of the last block.
            Block& last = blocks_.back();
            ref = std::uint64_t(blocks_.size() - 1) << (lengthBits + placeBits) |
                  std::uint64_t(last.size) << lengthBits | used;
            last.size += used;
            held_ += used;
            grown_ += used;
        } else if (used > 0) {
            ref = place(used);
        }
        roomAfterLength_ = false;
        std::uint8_t* const kinds = kinds_.data();
        // A null row refers to no bytes: the reader's fresh rows skip loading their ref.
        if (kinds[row] != std::uint8_t(FieldValue::Kind::Null))
            dropBytes(row);
        putRef(row, ref);
        live_ += used;
        kinds[row] = std::uint8_t(kind);
        if (held_ - live_ >= compactMinimum)
            compactArenaIfWorth();
    }
    // commitBytes() for a reader filling a row: the usual case (the row null so far, its bytes
    // at the end of the arena's last block) done where it is called.
    __attribute__((always_inline)) void commitReadBytes(std::size_t row, FieldValue::Kind kind,
                                                        std::size_t used) {
        std::uint8_t* const kinds = kinds_.data();
        if (used > 0 && used < longLength && !roomAfterLength_ &&
            kinds[row] == std::uint8_t(FieldValue::Kind::Null)) {
            Block& last = blocks_.back();
            putRef(row, std::uint64_t(blocks_.size() - 1) << (lengthBits + placeBits) |
                            std::uint64_t(last.size) << lengthBits | used);
            last.size += used;
            held_ += used;
            grown_ += used;
            live_ += used;
            kinds[row] = std::uint8_t(kind);
            return; // no bytes dropped: no compaction due
        }
        commitBytes(row, kind, used);
    }
    // Bytes no longer than this fit the Bytes layout.
    static constexpr std::size_t maxBytes = 0xFFFFFFFFu;

    // For a reader that parsed a value of the column's own layout, stored without a FieldValue:
    // the eight bytes of an Integer, Unsigned, Double or Currency value (Word layout), a date
    // (DateTime layout), a GUID (Guid layout), a Boolean (Boolean layout). The caller checks
    // the layout.
    void setWord(std::size_t row, FieldValue::Kind kind, std::uint64_t bits) {
        store(row, bits);
        kinds_.data()[row] = std::uint8_t(kind);
    }
    void setDateTime(std::size_t row, const DateTime& v) {
        store(row, v);
        kinds_.data()[row] = std::uint8_t(FieldValue::Kind::DateTime);
    }
    void setGuid(std::size_t row, const QUuid& v) {
        store(row, v);
        kinds_.data()[row] = std::uint8_t(FieldValue::Kind::Guid);
    }
    void setBoolean(std::size_t row, bool v) {
        fixed_.data()[row] = v ? 1 : 0;
        kinds_.data()[row] = std::uint8_t(FieldValue::Kind::Boolean);
    }

    // --- Rows ---
    void appendNulls(std::size_t count) {
        if (size_ + count > held())
            growRoom(size_ + count);
        size_ += count;
    }
    // Room for that many rows, exactly; growRoom() doubles, as appending row by row wants.
    void reserve(std::size_t rows);
    // reserve(), the rows taken from `region`, and so is the arena's next block while the
    // region is open: at least `expectedBytes` (what the rows still to come are expected to
    // hold), so that one block takes them.
    void reserveIn(std::size_t rows, const std::shared_ptr<StorageRegion>& region,
                   std::size_t expectedBytes);
    void growRoom(std::size_t rows);
    std::size_t capacity() const;
    void truncate(std::size_t rows);
    // The value of `from` goes to `to`; `from` is left null.
    void moveRow(std::size_t from, std::size_t to);
    // Inserts a null row before each of the old rows `points` names (ascending, repeats and the
    // row count allowed): the j-th inserted row ends at points[j] + j.
    void insertNulls(const std::vector<std::size_t>& points);
    // Appends the rows of another column of the same field, which is left empty; its arena's
    // blocks join this one's as they are.
    void append(Column&& other);
    // append() in two steps: whatever can fail (room, a layout made Generic to match), then
    // the rows themselves, which cannot fail.
    void prepareAppend(Column& other);
    void appendPrepared(Column& other) noexcept;
    // Gives back spare room: the arena's last block cut to its bytes, and row storage that is
    // much larger than the rows.
    void releaseSpare();

    // --- The arena, for tests and measurements ---
    std::size_t arenaBytes() const { return held_; } // bytes in the arena, dead or alive
    std::size_t liveBytes() const { return live_; }  // bytes that rows refer to
    // Bytes of memory that the column holds.
    std::size_t heldMemory() const;

    // Counts the parts of `region` that the column holds (the first region met when it is
    // null); false when the column also holds parts of another region.
    bool countRegionParts(StorageRegion*& region, std::size_t& parts) const;

    // Makes the column Generic, each row keeping its value.
    void toGeneric();

    // Rows that the storage holds, size() of them in use; the others are null.
    std::size_t held() const {
        return layout_ == ColumnLayout::Generic ? generic_.size() : kinds_.size();
    }

private:
    // Where a row's bytes are, in eight bytes: the block (16 bits), the place in it (24 bits)
    // and the length (24 bits). A value of longLength bytes or more starts a block of its own
    // with its length in the eight bytes before it, and its reference says longLength. Rows
    // that hold no bytes have a reference of 0.
    static constexpr unsigned lengthBits = 24;
    static constexpr unsigned placeBits = 24;
    static constexpr std::uint64_t longLength = (std::uint64_t(1) << lengthBits) - 1;
    static constexpr std::size_t blockReach = std::size_t(1) << placeBits; // places below this
    static constexpr std::size_t maxBlocks = std::size_t(1) << (64 - lengthBits - placeBits);
    struct FreeBytes {
        void operator()(char* p) const { std::free(p); }
    };
    struct Block {
        // From malloc, so that it can shrink in place; or a part of `region`.
        std::unique_ptr<char, FreeBytes> bytes;
        std::size_t size = 0;
        std::size_t capacity = 0;
        std::shared_ptr<StorageRegion> region;
        Block() = default;
        Block(Block&&) noexcept = default;
        Block& operator=(Block&& other) noexcept {
            release();
            bytes = std::move(other.bytes);
            size = other.size;
            capacity = other.capacity;
            region = std::move(other.region);
            return *this;
        }
        ~Block() { release(); }
        char* data() const { return bytes.get(); }
        void release() {
            if (region && bytes) {
                region->partGone(bytes.release(), capacity);
                region.reset();
            }
        }
    };
    static std::string_view viewOf(const std::vector<Block>& blocks, std::uint64_t ref) {
        const std::uint64_t length = ref & longLength;
        if (length == 0)
            return {};
        const char* p = blocks[ref >> (lengthBits + placeBits)].data() +
                        ((ref >> lengthBits) & (blockReach - 1));
        if (length != longLength)
            return {p, std::size_t(length)};
        std::uint64_t longer;
        std::memcpy(&longer, p, sizeof longer);
        return {p + sizeof longer, std::size_t(longer)};
    }
    // Dead bytes below this are not worth a compaction.
    static constexpr std::size_t compactMinimum = 4096;

    template <class T> T load(std::size_t row) const {
        static_assert(std::is_trivially_copyable_v<T>);
        T v;
        std::memcpy(static_cast<void*>(&v), fixed_.data() + row * width_, sizeof(T));
        return v;
    }
    template <class T> void store(std::size_t row, const T& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        std::memcpy(fixed_.data() + row * width_, static_cast<const void*>(&v), sizeof(T));
    }
    std::uint64_t refAt(std::size_t row) const { return load<std::uint64_t>(row); }
    void putRef(std::size_t row, std::uint64_t ref) { store(row, ref); }
    // Takes `used` bytes written at the room bytesRoom() gave as a value's and returns their
    // reference.
    std::uint64_t place(std::size_t used);
    // Whether the layout holds a value of that Kind without becoming Generic.
    bool holds(const FieldValue& value) const;
    void setTyped(std::size_t row, const FieldValue& value);
    void setBytes(std::size_t row, FieldValue::Kind kind, const QByteArray& bytes);
    // The row no longer refers to its bytes.
    void dropBytes(std::size_t row) {
        const std::uint64_t ref = refAt(row);
        const std::uint64_t length = ref & longLength;
        live_ -= length != longLength ? length : viewOf(blocks_, ref).size();
    }
    char* roomInNewBlock(std::size_t bytes);
    // Makes the storage hold at least that many rows (exactly that many when it grows).
    void holdRows(std::size_t rows);
    void compactArenaIfWorth();
    void compactArena();
    void freeBlocks();
    // Cuts the last block to its bytes (dropping it when empty).
    void shrinkLastBlock();

    ColumnLayout layout_;
    std::size_t width_ = 0; // bytes per row in fixed_
    std::size_t size_ = 0;
    // Per held row (held() of them, rows past size_ all null and zero): the kind byte and the
    // layout's bytes, or the value of a Generic column.
    using RowBytes = std::vector<std::uint8_t, RowAllocator<std::uint8_t>>;
    RowBytes kinds_;
    RowBytes fixed_;
    std::vector<FieldValue> generic_;
    std::vector<Block> blocks_;
    std::size_t held_ = 0;         // bytes in the blocks
    std::size_t live_ = 0;         // bytes referred to by rows
    std::size_t grown_ = 0;        // bytes appended since the arena was last cut to size
    bool roomAfterLength_ = false; // the last room given starts after room for a long length
    friend class ColumnStore;
    // While a reader fills the column: where the arena's next blocks come from, and the bytes
    // its next block should hold at least.
    std::shared_ptr<StorageRegion> region_;
    std::size_t regionBlock_ = 0;
};

// The values of a record set's physical rows, one column per field.
class PLATFORM_EXPORT ColumnStore {
public:
    ColumnStore() = default;
    ColumnStore(ColumnStore&&) noexcept = default;
    ColumnStore& operator=(ColumnStore&& other) noexcept;
    ~ColumnStore() { letRegionGoWhole(); }

    void addColumn(DataType type) {
        columns_.emplace_back(columnLayoutOf(type));
        columns_.back().appendNulls(rows_);
    }
    // A store of no rows whose columns are laid out as these.
    ColumnStore emptyLike() const;
    // A store of these columns, each of which holds `rows` rows.
    static ColumnStore of(std::vector<Column> columns, std::size_t rows) {
        ColumnStore store;
        store.columns_ = std::move(columns);
        store.rows_ = rows;
        return store;
    }

    int columnCount() const { return int(columns_.size()); }
    std::size_t rowCount() const { return rows_; }
    // (A reader asks for a column per value: without the library's bounds check.)
    Column& column(int field) { return columns_.data()[field]; }
    const Column& column(int field) const { return columns_.data()[field]; }

    FieldValue value(std::size_t row, int field) const { return column(field).value(row); }
    bool isNull(std::size_t row, int field) const { return column(field).isNull(row); }
    void set(std::size_t row, int field, const FieldValue& value) { column(field).set(row, value); }
    void set(std::size_t row, int field, FieldValue&& value) {
        column(field).set(row, std::move(value));
    }

    void appendNullRows(std::size_t count) {
        // Rows held ahead only need counting; when a column has no room, every column grows
        // first.
        Column* const columns = columns_.data();
        const std::size_t n = columns_.size();
        for (std::size_t f = 0; f < n; ++f) {
            Column& c = columns[f];
            if (c.size_ + count > c.held()) {
                for (std::size_t g = 0; g < f; ++g)
                    columns[g].size_ -= count;
                return appendNullRowsGrowing(count);
            }
            c.size_ += count;
        }
        rows_ += count;
    }
    // The rows that every column holds (those of the column that holds fewest): up to that
    // many rows in all are appended without any column growing.
    std::size_t heldRows() const {
        if (columns_.empty())
            return 0;
        std::size_t fewest = columns_.front().held();
        for (const Column& c : columns_)
            fewest = std::min(fewest, c.held());
        return fewest;
    }
    // appendNullRows() for a caller that knows the columns hold the rows already:
    // rowCount() + count <= heldRows(), asked since the columns last changed but for values.
    void appendHeldNullRows(std::size_t count) noexcept {
        for (Column& c : columns_)
            c.size_ += count;
        rows_ += count;
    }
    void reserve(std::size_t rows);
    // reserve(), from one region that also takes the texts' bytes still to come, about
    // `expectedBytes[field]` for each column (see Column::reserveIn); as reserve() when the
    // region would be smaller than `smallestRegion` or memory for it runs out. The region closes
    // with releaseSpare().
    void reserveInRegion(std::size_t rows, const std::vector<std::size_t>& expectedBytes,
                         std::size_t smallestRegion = StorageRegion::smallest);
    std::size_t rowCapacity() const;
    void truncate(std::size_t rows);
    void moveRow(std::size_t from, std::size_t to);
    void insertNullRows(const std::vector<std::size_t>& points);
    // Moves `count` rows of values, row after row, one per listed field, into the rows from
    // `first` on, in order (a field listed twice ends with its later value); every value is
    // left null.
    // Large blocks are moved by up to `threads` threads, a column each.
    void moveIn(std::size_t first, std::size_t count, FieldValue* values,
                const std::vector<int>& fields, unsigned threads);
    // Appends the rows of a store with the same fields, which is left without rows.
    void append(ColumnStore&& other);
    void releaseSpare();
    std::size_t heldMemory() const;

private:
    void appendNullRowsGrowing(std::size_t count);
    // The columns are about to go: when they hold every part of the region they were read
    // into, its pages stay with it instead of going back part by part.
    void letRegionGoWhole();

    std::vector<Column> columns_;
    std::size_t rows_ = 0;
};

} // namespace ado
