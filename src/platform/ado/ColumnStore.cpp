#include "ado/ColumnStore.h"

#include "ado/WorkerPool.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <mutex>
#include <new>
#include <stdlib.h>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define ADO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ADO_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef ADO_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace ado {

namespace {

using Kind = FieldValue::Kind;

static_assert(sizeof(DateTime) == 12, "a date column holds 12 bytes per row");
static_assert(sizeof(QUuid) == 16 && std::is_trivially_copyable_v<QUuid>,
              "a GUID column holds the 16 bytes of a QUuid");

// Bytes per row of a layout besides the kind byte: where and how long for Bytes.
std::size_t widthOf(ColumnLayout layout) {
    switch (layout) {
    case ColumnLayout::Boolean:
        return 1;
    case ColumnLayout::Word:
        return 8;
    case ColumnLayout::DateTime:
        return sizeof(DateTime);
    case ColumnLayout::Guid:
        return sizeof(QUuid);
    case ColumnLayout::Bytes:
        return sizeof(std::uint64_t);
    case ColumnLayout::Generic:
        return 0;
    }
    return 0;
}

// The arena's first block, and the most that a block grows by doubling: the blocks of a large
// column stay a few megabytes each, so that the last one's spare room is small.
constexpr std::size_t smallestBlock = 256;
constexpr std::size_t largestGrowth = std::size_t(16) << 20;

} // namespace

ColumnLayout columnLayoutOf(DataType type) {
    const DataTypeTraits& traits = traitsOf(type);
    if (traits.holdsText())
        return ColumnLayout::Bytes;
    switch (traits.family) {
    case TypeFamily::Boolean:
        return ColumnLayout::Boolean;
    case TypeFamily::Integer:
        return ColumnLayout::Word;
    case TypeFamily::Number:
        // The binary floating types and currency fit eight bytes; exact decimals are wider.
        return traits.fixedSize > 0 && traits.fixedSize <= 8 ? ColumnLayout::Word
                                                             : ColumnLayout::Generic;
    case TypeFamily::DateTime:
    case TypeFamily::Date:
    case TypeFamily::Time:
        return ColumnLayout::DateTime;
    case TypeFamily::Guid:
        return ColumnLayout::Guid;
    case TypeFamily::Binary:
        return ColumnLayout::Bytes;
    case TypeFamily::None:
    case TypeFamily::Text:
    case TypeFamily::Variant:
        return ColumnLayout::Bytes;
    }
    return ColumnLayout::Generic;
}

// --- Column ---

Column::Column(ColumnLayout layout)
    : layout_(layout)
    , width_(widthOf(layout)) {}

FieldValue Column::value(std::size_t row) const {
    if (layout_ == ColumnLayout::Generic)
        return generic_[row];
    switch (Kind(kinds_[row])) {
    case Kind::Null:
        return {};
    case Kind::Boolean:
        return FieldValue(boolAt(row));
    case Kind::Integer:
        return FieldValue(int64At(row));
    case Kind::Unsigned:
        return FieldValue(uint64At(row));
    case Kind::Double:
        return FieldValue(doubleAt(row));
    case Kind::Currency:
        return FieldValue(currencyAt(row));
    case Kind::DateTime:
        return FieldValue(dateTimeAt(row));
    case Kind::Guid:
        return FieldValue(guidAt(row));
    case Kind::Binary: {
        const std::string_view b = bytesAt(row);
        return FieldValue(QByteArray(b.empty() ? "" : b.data(), qsizetype(b.size())));
    }
    case Kind::Text: {
        const std::string_view t = bytesAt(row);
        return FieldValue::fromValidUtf8(
            QByteArray(t.empty() ? "" : t.data(), qsizetype(t.size())));
    }
    case Kind::Decimal:
        break; // only in a Generic column
    }
    return {};
}

bool Column::holds(const FieldValue& value) const {
    switch (value.kind()) {
    case Kind::Null:
        return true;
    case Kind::Boolean:
        return layout_ == ColumnLayout::Boolean;
    case Kind::Integer:
    case Kind::Unsigned:
    case Kind::Double:
    case Kind::Currency:
        return layout_ == ColumnLayout::Word;
    case Kind::DateTime:
        return layout_ == ColumnLayout::DateTime;
    case Kind::Guid:
        return layout_ == ColumnLayout::Guid;
    case Kind::Text:
        return layout_ == ColumnLayout::Bytes && std::size_t(value.toUtf8Text().size()) <= maxBytes;
    case Kind::Binary:
        return layout_ == ColumnLayout::Bytes && std::size_t(value.toBinary().size()) <= maxBytes;
    case Kind::Decimal:
        return false;
    }
    return false;
}

void Column::set(std::size_t row, const FieldValue& value) {
    if (layout_ != ColumnLayout::Generic && !holds(value))
        toGeneric();
    if (layout_ == ColumnLayout::Generic)
        generic_[row] = value;
    else
        setTyped(row, value);
}

void Column::set(std::size_t row, FieldValue&& value) {
    if (layout_ != ColumnLayout::Generic && !holds(value))
        toGeneric();
    if (layout_ == ColumnLayout::Generic)
        generic_[row] = std::move(value);
    else
        setTyped(row, value);
}

void Column::setNull(std::size_t row) {
    if (layout_ == ColumnLayout::Generic) {
        generic_[row] = FieldValue();
        return;
    }
    if (layout_ == ColumnLayout::Bytes) {
        dropBytes(row);
        putRef(row, 0);
    }
    kinds_[row] = std::uint8_t(Kind::Null);
}

void Column::setTyped(std::size_t row, const FieldValue& value) {
    const Kind kind = value.kind();
    switch (kind) {
    case Kind::Null:
        setNull(row);
        return;
    case Kind::Text:
        setBytes(row, kind, value.toUtf8Text());
        return;
    case Kind::Binary:
        setBytes(row, kind, value.toBinary());
        return;
    case Kind::Boolean:
        fixed_[row] = value.toBool() ? 1 : 0;
        break;
    case Kind::Integer:
        store(row, value.toInt64());
        break;
    case Kind::Unsigned:
        store(row, value.toUInt64());
        break;
    case Kind::Double:
        store(row, value.toDouble());
        break;
    case Kind::Currency:
        store(row, value.toCurrency().units);
        break;
    case Kind::DateTime:
        store(row, value.toDateTime());
        break;
    case Kind::Guid:
        store(row, value.toGuid());
        break;
    case Kind::Decimal:
        assert(false); // holds() sends it to a Generic column
        return;
    }
    kinds_[row] = std::uint8_t(kind);
}

void Column::setBytes(std::size_t row, Kind kind, const QByteArray& bytes) {
    const std::size_t n = std::size_t(bytes.size());
    if (n > 0)
        std::memcpy(bytesRoom(n), bytes.constData(), n);
    commitBytes(row, kind, n);
}

namespace {

// A large block is filled from its start soon after it is made: large pages for its whole 2 MiB
// stretches cost one fault each instead of one per 4 KiB page.
// Below `smallest` bytes, the advice is not asked for.
void adviseLargePages(char* bytes, std::size_t capacity,
                      std::size_t smallest = std::size_t(4) << 20) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t large = std::uintptr_t(2) << 20;
    if (capacity < smallest || capacity < large)
        return;
    const std::uintptr_t from =
        (reinterpret_cast<std::uintptr_t>(bytes) + large - 1) & ~(large - 1);
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(bytes) + capacity) & ~(large - 1);
    if (to > from)
        (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)bytes;
    (void)capacity;
    (void)smallest;
#endif
}

} // namespace

// --- StorageRegion ---

namespace {

// The region kept for the next one: its memory and size, or none. Under the address sanitizer
// its bytes are poisoned while kept, so that a use of a closed record set's storage is still
// reported.
void poisonKept(char* base, std::size_t bytes, bool poisoned) {
#ifdef ADO_ADDRESS_SANITIZER
    if (!base)
        return;
    if (poisoned)
        ASAN_POISON_MEMORY_REGION(base, bytes);
    else
        ASAN_UNPOISON_MEMORY_REGION(base, bytes);
#else
    (void)base;
    (void)bytes;
    (void)poisoned;
#endif
}

struct KeptRegion {
    std::mutex mutex;
    char* base = nullptr;
    std::size_t allocated = 0;
    bool ended = false; // the process is ending: nothing more is kept
    ~KeptRegion() {
        const std::lock_guard lock(mutex);
        poisonKept(base, allocated, false);
        std::free(base);
        base = nullptr;
        allocated = 0;
        ended = true;
    }
};
KeptRegion kept;

// Takes the kept region out of keeping, unpoisoned: its memory and size, or none.
std::pair<char*, std::size_t> takeKeptWhole() {
    std::pair<char*, std::size_t> taken{nullptr, 0};
    {
        const std::lock_guard lock(kept.mutex);
        std::swap(taken.first, kept.base);
        std::swap(taken.second, kept.allocated);
    }
    poisonKept(taken.first, taken.second, false);
    return taken;
}

// Takes the kept region when it holds `bytes` without much more (a kept region far larger than
// the file asks for stays out of a small record set), or frees it to make room.
char* takeKept(std::size_t bytes, std::size_t& allocated) {
    const auto [base, size] = takeKeptWhole();
    if (base && size >= bytes && size - bytes <= std::max(bytes, StorageRegion::smallest)) {
        allocated = size;
        return base;
    }
    std::free(base);
    return nullptr;
}

} // namespace

std::shared_ptr<StorageRegion> StorageRegion::create(std::size_t bytes) {
    // The region starts on a large page's boundary, so that all of it but its last part is in
    // whole large pages. (The C library gives the bytes it skips for that back to its heap, or,
    // for a region mapped on its own, leaves them untouched: address space, not memory.)
    constexpr std::size_t large = std::size_t(2) << 20;
    std::size_t allocated = 0;
    void* base = takeKept(bytes, allocated);
    const bool fresh = !base;
    if (fresh) {
        if (posix_memalign(&base, large, bytes) != 0)
            return nullptr;
        allocated = bytes;
    }
    try {
        auto region = std::make_shared<StorageRegion>(static_cast<char*>(base), bytes, allocated);
        // Filled from its start within one read: every whole large page of it is used.
        if (fresh)
            adviseLargePages(static_cast<char*>(base), bytes, 0);
        return region;
    } catch (const std::bad_alloc&) {
        std::free(base);
        return nullptr;
    }
}

StorageRegion::~StorageRegion() {
    if (allocated_ <= largestKept) {
        char* previous = nullptr;
        std::size_t previousSize = 0;
        {
            const std::lock_guard lock(kept.mutex);
            if (!kept.ended) {
                poisonKept(base_, allocated_, true);
                previous = kept.base;
                previousSize = kept.allocated;
                kept.base = base_;
                kept.allocated = allocated_;
                base_ = nullptr;
            }
        }
        poisonKept(previous, previousSize, false);
        std::free(previous);
    }
    std::free(base_);
}

std::size_t giveBackKeptRegion() {
    const auto [base, size] = takeKeptWhole();
    std::free(base);
    return size;
}

std::size_t keptRegionBytes() {
    const std::lock_guard lock(kept.mutex);
    return kept.base ? kept.allocated : 0;
}

void StorageRegion::giveBack(const void* p, std::size_t bytes) const {
#if defined(__linux__) && defined(MADV_DONTNEED)
    constexpr std::uintptr_t page = 4096;
    const auto begin = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t from = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t to = (begin + bytes) & ~(page - 1);
    if (to > from)
        (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
#else
    (void)p;
    (void)bytes;
#endif
}

// --- Column's arena ---

char* Column::roomInNewBlock(std::size_t bytes) {
    if (blocks_.size() + 1 >= maxBlocks)
        compactArena();
    // A long value's length goes before it.
    const bool afterLength = bytes >= longLength;
    const std::size_t needed = bytes + (afterLength ? sizeof(std::uint64_t) : 0);
    std::size_t capacity = std::max(needed, std::clamp(grown_, smallestBlock, largestGrowth));
    Block block;
    if (region_) {
        // While the region is open its blocks are as large as what is expected still to come,
        // within the places a reference can name.
        const std::size_t wanted =
            regionBlock_ > 0 ? std::max(needed, std::min(regionBlock_, blockReach)) : capacity;
        if (char* p = region_->take(wanted)) {
            block.bytes.reset(p);
            block.region = region_;
            capacity = wanted;
            regionBlock_ -= std::min(regionBlock_, wanted);
        }
    }
    if (!block.bytes) {
        block.bytes.reset(static_cast<char*>(std::malloc(capacity)));
        if (!block.bytes)
            throw std::bad_alloc();
        adviseLargePages(block.bytes.get(), capacity);
    }
    block.capacity = capacity;
    blocks_.reserve(blocks_.size() + 1);
    // The room left in the block before stays unused: give it back.
    if (!blocks_.empty() && blocks_.back().capacity - blocks_.back().size > smallestBlock)
        shrinkLastBlock();
    blocks_.push_back(std::move(block));
    roomAfterLength_ = afterLength;
    return blocks_.back().data() + (afterLength ? sizeof(std::uint64_t) : 0);
}

std::uint64_t Column::place(std::size_t used) {
    Block& last = blocks_.back();
    const std::uint64_t block = std::uint64_t(blocks_.size() - 1) << (lengthBits + placeBits);
    const std::size_t start = last.size; // 0 when the room starts after a length
    const std::size_t at = start + (roomAfterLength_ ? sizeof(std::uint64_t) : 0);
    std::uint64_t ref;
    if (used >= longLength) {
        const std::uint64_t length = used;
        std::memcpy(last.data() + start, &length, sizeof length);
        ref = block | (std::uint64_t(start) << lengthBits) | longLength;
    } else {
        ref = block | (std::uint64_t(at) << lengthBits) | used;
    }
    last.size = at + used;
    held_ += at + used - start;
    grown_ += used;
    if (roomAfterLength_)
        shrinkLastBlock(); // a long value's block holds nothing else
    return ref;
}

void Column::shrinkLastBlock() {
    Block& last = blocks_.back();
    if (last.size == 0) {
        blocks_.pop_back();
        return;
    }
    if (last.size == last.capacity)
        return;
    if (last.region) {
        // The rest of a part of a region is not taken again.
        last.region->giveBack(last.data() + last.size, last.capacity - last.size);
        last.capacity = last.size;
        return;
    }
    // Shrinking keeps the bytes where they are or moves them whole; rows refer to them by
    // block and place, not by address.
    if (void* p = std::realloc(last.bytes.get(), last.size)) {
        (void)last.bytes.release();
        last.bytes.reset(static_cast<char*>(p));
        last.capacity = last.size;
    }
}

void Column::compactArenaIfWorth() {
    const std::size_t dead = held_ - live_;
    if (dead < compactMinimum || dead <= live_ || dead <= size_)
        return;
    try {
        compactArena();
    } catch (const std::bad_alloc&) {
        // The arena stays as it is; compacting can wait for the next change.
    }
}

void Column::compactArena() {
    if (live_ == 0) {
        freeBlocks();
        return;
    }
    // The bytes copied into new blocks in row order, references kept apart until every copy is
    // made: a failure leaves the arena as it was.
    std::vector<Block> old;
    old.swap(blocks_);
    const std::size_t oldHeld = held_;
    const std::size_t oldGrown = grown_;
    std::vector<std::uint64_t> refs;
    try {
        refs.assign(size_, 0);
        held_ = 0;
        grown_ = live_; // so that the new blocks are as large as the bytes need
        for (std::size_t r = 0; r < size_; ++r) {
            const std::string_view bytes = viewOf(old, refAt(r));
            if (bytes.empty())
                continue;
            std::memcpy(bytesRoom(bytes.size()), bytes.data(), bytes.size());
            refs[r] = place(bytes.size());
            roomAfterLength_ = false;
        }
    } catch (...) {
        blocks_.swap(old);
        held_ = oldHeld;
        grown_ = oldGrown;
        roomAfterLength_ = false;
        throw;
    }
    for (std::size_t r = 0; r < size_; ++r)
        putRef(r, refs[r]);
    if (!blocks_.empty())
        shrinkLastBlock();
    grown_ = 0;
}

void Column::freeBlocks() {
    std::vector<Block>().swap(blocks_);
    held_ = 0;
    grown_ = 0;
}

void Column::holdRows(std::size_t rows) {
    if (rows <= held())
        return;
    // Rows past size_ are held null already (kind 0, bytes 0), so that appending a row only
    // counts it.
    if (layout_ == ColumnLayout::Generic) {
        generic_.reserve(rows);
        generic_.resize(rows);
        return;
    }
    // Both reserved before either grows: a failure leaves the column as it was.
    kinds_.reserve(rows);
    fixed_.reserve(rows * width_);
    const StorageRegion* region = kinds_.get_allocator().region().get();
    if (!region || !region->holds(kinds_.data()))
        adviseLargePages(reinterpret_cast<char*>(kinds_.data()), kinds_.capacity());
    if (!region || !region->holds(fixed_.data()))
        adviseLargePages(reinterpret_cast<char*>(fixed_.data()), fixed_.capacity());
    kinds_.resize(rows, std::uint8_t(Kind::Null));
    fixed_.resize(rows * width_, 0);
}

void Column::reserve(std::size_t rows) {
    holdRows(rows);
}

void Column::reserveIn(std::size_t rows, const std::shared_ptr<StorageRegion>& region,
                       std::size_t expectedBytes) {
    if (layout_ == ColumnLayout::Generic || rows <= held()) {
        holdRows(rows);
        return;
    }
    // The rows held so far move into the region; what they leave goes back to the C library.
    RowBytes kinds{RowAllocator<std::uint8_t>(region)};
    RowBytes fixed{RowAllocator<std::uint8_t>(region)};
    kinds.reserve(rows);
    fixed.reserve(rows * width_);
    kinds.assign(kinds_.begin(), kinds_.end());
    fixed.assign(fixed_.begin(), fixed_.end());
    kinds.resize(rows, std::uint8_t(Kind::Null));
    fixed.resize(rows * width_, 0);
    kinds_ = std::move(kinds);
    fixed_ = std::move(fixed);
    if (layout_ == ColumnLayout::Bytes) {
        region_ = region;
        regionBlock_ = expectedBytes;
    }
}

void Column::growRoom(std::size_t rows) {
    const std::size_t have = held();
    if (rows <= have)
        return;
    // The storage doubles, so that appending row by row copies each row O(1) times, but only
    // an eighth more of it is made ready (written) at a time: room not yet used costs no memory.
    const std::size_t room = layout_ == ColumnLayout::Generic
                                 ? generic_.capacity()
                                 : std::min(kinds_.capacity(), fixed_.capacity() / width_);
    const std::size_t doubled = rows > room ? std::max(rows, 2 * room) : room;
    if (rows > room) {
        if (layout_ == ColumnLayout::Generic) {
            generic_.reserve(doubled);
        } else {
            kinds_.reserve(doubled);
            fixed_.reserve(doubled * width_);
        }
    }
    holdRows(std::min(doubled, std::max(rows, have + std::max<std::size_t>(1024, have / 8))));
}

std::size_t Column::capacity() const {
    return held();
}

void Column::truncate(std::size_t rows) {
    if (rows >= size_)
        return;
    if (layout_ == ColumnLayout::Generic) {
        std::fill(generic_.begin() + std::ptrdiff_t(rows), generic_.begin() + std::ptrdiff_t(size_),
                  FieldValue());
        size_ = rows;
        return;
    }
    if (layout_ == ColumnLayout::Bytes)
        for (std::size_t r = rows; r < size_; ++r)
            dropBytes(r);
    std::memset(kinds_.data() + rows, 0, size_ - rows);
    std::memset(fixed_.data() + rows * width_, 0, (size_ - rows) * width_);
    size_ = rows;
    if (layout_ == ColumnLayout::Bytes) {
        if (live_ == 0)
            freeBlocks();
        else
            compactArenaIfWorth();
    }
}

void Column::moveRow(std::size_t from, std::size_t to) {
    if (from == to)
        return;
    if (layout_ == ColumnLayout::Generic) {
        generic_[to] = std::move(generic_[from]);
        generic_[from] = FieldValue();
        return;
    }
    if (layout_ == ColumnLayout::Bytes)
        dropBytes(to);
    std::memcpy(fixed_.data() + to * width_, fixed_.data() + from * width_, width_);
    kinds_[to] = kinds_[from];
    kinds_[from] = std::uint8_t(Kind::Null);
    if (layout_ == ColumnLayout::Bytes)
        putRef(from, 0);
}

void Column::insertNulls(const std::vector<std::size_t>& points) {
    const std::size_t k = points.size();
    if (k == 0)
        return;
    const std::size_t old = size_;
    assert(std::is_sorted(points.begin(), points.end()) && points.back() <= old);
    appendNulls(k); // the new rows' places were null

    // From the last stretch back: the rows [points[j-1], points[j]) move on by j, and the j-th
    // new row takes the place just before them.
    for (std::size_t j = k; j > 0; --j) {
        const std::size_t begin = points[j - 1];
        const std::size_t end = j == k ? old : points[j];
        const std::size_t slot = begin + j - 1;
        if (layout_ == ColumnLayout::Generic) {
            std::move_backward(generic_.begin() + std::ptrdiff_t(begin),
                               generic_.begin() + std::ptrdiff_t(end),
                               generic_.begin() + std::ptrdiff_t(end + j));
            generic_[slot] = FieldValue();
            continue;
        }
        std::memmove(kinds_.data() + begin + j, kinds_.data() + begin, end - begin);
        std::memmove(fixed_.data() + (begin + j) * width_, fixed_.data() + begin * width_,
                     (end - begin) * width_);
        kinds_[slot] = std::uint8_t(Kind::Null);
        std::memset(fixed_.data() + slot * width_, 0, width_);
    }
}

void Column::prepareAppend(Column& other) {
    if (other.size_ == 0)
        return;
    if (layout_ != other.layout_) {
        if (layout_ != ColumnLayout::Generic)
            toGeneric();
        if (other.layout_ != ColumnLayout::Generic)
            other.toGeneric();
    }
    growRoom(size_ + other.size_);
    if (layout_ == ColumnLayout::Bytes) {
        if (blocks_.size() + other.blocks_.size() >= maxBlocks) {
            compactArena();
            other.compactArena();
        }
        if (!blocks_.empty())
            shrinkLastBlock();
        blocks_.reserve(blocks_.size() + other.blocks_.size());
    }
}

void Column::appendPrepared(Column& other) noexcept {
    if (other.size_ > 0) {
        const std::size_t first = size_;
        if (layout_ == ColumnLayout::Generic) {
            std::move(other.generic_.begin(), other.generic_.begin() + std::ptrdiff_t(other.size_),
                      generic_.begin() + std::ptrdiff_t(first));
        } else {
            std::memcpy(kinds_.data() + first, other.kinds_.data(), other.size_);
            std::memcpy(fixed_.data() + first * width_, other.fixed_.data(), other.size_ * width_);
            if (layout_ == ColumnLayout::Bytes && !other.blocks_.empty()) {
                const std::uint64_t base = std::uint64_t(blocks_.size())
                                           << (lengthBits + placeBits);
                for (std::size_t r = first; r < first + other.size_; ++r) {
                    const std::uint64_t ref = refAt(r);
                    if (ref != 0)
                        putRef(r, ref + base);
                }
                for (Block& b : other.blocks_)
                    blocks_.push_back(std::move(b)); // room reserved
                held_ += other.held_;
                live_ += other.live_;
                grown_ = std::max(grown_, other.grown_);
            }
        }
        size_ += other.size_;
    }
    other = Column(other.layout_);
}

void Column::append(Column&& other) {
    prepareAppend(other);
    appendPrepared(other);
}

void Column::releaseSpare() {
    // The region the rows were read into takes no more: later growth is allocated on its own.
    if (StorageRegion* region = kinds_.get_allocator().region().get())
        region->close();
    region_.reset();
    regionBlock_ = 0;
    if (held() > 2 * size_ + 64) {
        if (layout_ == ColumnLayout::Generic) {
            generic_.resize(size_);
            generic_.shrink_to_fit();
        } else {
            kinds_.resize(size_);
            kinds_.shrink_to_fit();
            fixed_.resize(size_ * width_);
            fixed_.shrink_to_fit();
        }
    }
    if (layout_ == ColumnLayout::Generic)
        return;
    if (!blocks_.empty())
        shrinkLastBlock();
    grown_ = 0;
}

std::size_t Column::heldMemory() const {
    std::size_t bytes = kinds_.capacity() + fixed_.capacity() +
                        generic_.capacity() * sizeof(FieldValue) +
                        blocks_.capacity() * sizeof(Block);
    for (const Block& b : blocks_)
        bytes += b.capacity;
    return bytes;
}

void Column::toGeneric() {
    if (layout_ == ColumnLayout::Generic)
        return;
    std::vector<FieldValue> values(held());
    for (std::size_t r = 0; r < size_; ++r)
        values[r] = value(r);
    generic_ = std::move(values);
    RowBytes().swap(kinds_);
    RowBytes().swap(fixed_);
    region_.reset();
    freeBlocks();
    live_ = 0;
    layout_ = ColumnLayout::Generic;
    width_ = 0;
}

bool Column::countRegionParts(StorageRegion*& region, std::size_t& parts) const {
    const auto count = [&](StorageRegion* r, const void* p) {
        if (!r || !p || !r->holds(p))
            return true;
        if (!region)
            region = r;
        if (r != region)
            return false;
        ++parts;
        return true;
    };
    if (!count(kinds_.get_allocator().region().get(), kinds_.data()) ||
        !count(fixed_.get_allocator().region().get(), fixed_.data()))
        return false;
    for (const Block& b : blocks_)
        if (!count(b.region.get(), b.data()))
            return false;
    return true;
}

// --- ColumnStore ---

ColumnStore& ColumnStore::operator=(ColumnStore&& other) noexcept {
    if (this != &other) {
        letRegionGoWhole();
        columns_ = std::move(other.columns_);
        rows_ = other.rows_;
        other.columns_.clear();
        other.rows_ = 0;
    }
    return *this;
}

void ColumnStore::letRegionGoWhole() {
    StorageRegion* region = nullptr;
    std::size_t parts = 0;
    for (const Column& c : columns_)
        if (!c.countRegionParts(region, parts))
            return;
    if (region)
        region->letGoWhole(parts);
}

ColumnStore ColumnStore::emptyLike() const {
    ColumnStore store;
    store.columns_.reserve(columns_.size());
    for (const Column& c : columns_)
        store.columns_.emplace_back(c.layout());
    return store;
}

void ColumnStore::appendNullRowsGrowing(std::size_t count) {
    // Room in every column first, so that a failure leaves every column as it was; then
    // appending only counts the rows.
    for (Column& c : columns_)
        c.growRoom(rows_ + count);
    for (Column& c : columns_)
        c.appendNulls(count);
    rows_ += count;
}

void ColumnStore::reserve(std::size_t rows) {
    for (Column& c : columns_)
        c.reserve(rows);
}

void ColumnStore::reserveInRegion(std::size_t rows, const std::vector<std::size_t>& expectedBytes,
                                  std::size_t smallestRegion) {
    // The texts' expectation with a margin: the bytes a file's first rows hold per row fall
    // a few percent short of the rest often enough, and what then does not fit takes blocks of
    // its own from the C library, fresh memory on every open. The unused end of each part goes
    // back (whole pages) when the region closes.
    const auto expected = [&](std::size_t f) -> std::size_t {
        const std::size_t e = f < expectedBytes.size() ? expectedBytes[f] : 0;
        return e > 0 ? e + e / 16 + 4096 : 0;
    };
    std::size_t bytes = 0;
    for (std::size_t f = 0; f < columns_.size(); ++f) {
        const std::size_t width = widthOf(columns_[f].layout());
        // Only the columns that Column::reserveIn() moves into the region.
        if (columns_[f].layout() == ColumnLayout::Generic || rows <= columns_[f].held())
            continue;
        // Each part starts on a 64-byte boundary.
        bytes += rows * (1 + width) + 2 * 64;
        if (f < expectedBytes.size())
            bytes += expected(f) + 64;
    }
    // A region smaller than a large page would save nothing.
    const std::shared_ptr<StorageRegion> region =
        bytes > 0 && bytes >= smallestRegion ? StorageRegion::create(bytes) : nullptr;
    if (!region) {
        reserve(rows);
        return;
    }
    for (std::size_t f = 0; f < columns_.size(); ++f)
        columns_[f].reserveIn(rows, region, expected(f));
}

std::size_t ColumnStore::rowCapacity() const {
    std::size_t capacity = 0;
    for (const Column& c : columns_)
        capacity = std::max(capacity, c.capacity());
    return capacity;
}

void ColumnStore::truncate(std::size_t rows) {
    if (rows >= rows_)
        return;
    for (Column& c : columns_)
        c.truncate(rows);
    rows_ = rows;
}

void ColumnStore::moveRow(std::size_t from, std::size_t to) {
    for (Column& c : columns_)
        c.moveRow(from, to);
}

void ColumnStore::insertNullRows(const std::vector<std::size_t>& points) {
    for (Column& c : columns_)
        c.growRoom(rows_ + points.size());
    for (Column& c : columns_)
        c.insertNulls(points);
    rows_ += points.size();
}

void ColumnStore::moveIn(std::size_t first, std::size_t count, FieldValue* values,
                         const std::vector<int>& fields, unsigned threads) {
    const std::size_t n = fields.size();
    const auto fill = [&](std::size_t i) {
        Column& column = columns_[std::size_t(fields[i])];
        FieldValue* v = values + i;
        for (std::size_t r = first; r < first + count; ++r, v += n) {
            if (v->isNull()) {
                column.setNull(r); // a field listed twice: the later value stands
            } else {
                column.set(r, std::move(*v));
                *v = FieldValue(); // its bytes go now, on this thread
            }
        }
    };
    std::vector<int> sorted = fields;
    std::sort(sorted.begin(), sorted.end());
    const bool distinct = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
    // Handing columns to other threads is worth it only for a large block; a field listed twice
    // keeps its values' order on one thread.
    threads = std::min<unsigned>(threads, unsigned(n));
    if (!distinct || threads < 2 || count * n < (std::size_t(1) << 16)) {
        for (std::size_t i = 0; i < n; ++i)
            fill(i);
        return;
    }
    runTasks(n, threads, fill);
}

void ColumnStore::append(ColumnStore&& other) {
    assert(other.columns_.size() == columns_.size());
    // Everything that can fail first, in every column: a failure leaves both stores whole.
    for (std::size_t f = 0; f < columns_.size(); ++f)
        columns_[f].prepareAppend(other.columns_[f]);
    for (std::size_t f = 0; f < columns_.size(); ++f)
        columns_[f].appendPrepared(other.columns_[f]);
    rows_ += other.rows_;
    other.rows_ = 0;
}

void ColumnStore::releaseSpare() {
    for (Column& c : columns_)
        c.releaseSpare();
}

std::size_t ColumnStore::heldMemory() const {
    std::size_t bytes = columns_.capacity() * sizeof(Column);
    for (const Column& c : columns_)
        bytes += c.heldMemory();
    return bytes;
}

} // namespace ado
