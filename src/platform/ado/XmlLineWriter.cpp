#include "ado/XmlLineWriter.h"

#include "ado/BackgroundSync.h"
#include "ado/XmlValueText.h"
#include "com/ComError.h"

#include <QFileDevice>
#include <QIODevice>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace ado {

namespace {

constexpr std::size_t flushSize = 1 << 18;
// At most this much of a full buffer moves on to the next one to keep the writes aligned.
constexpr std::size_t mostMovedOn = 1 << 16;

// Whether the descriptor is of a regular file: a device or a pipe has no data to sync, and
// syncing it fails.
bool isRegularFile(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

// The slow path of reserve(), out of line so that the common case stays a compare.
char* XmlLineWriter::Buffer::grow(std::size_t n) {
    const std::size_t capacity = std::max(capacity_ * 2, size_ + n + 4096);
    std::unique_ptr<char[]> grown(new char[capacity]);
    if (size_ > 0)
        std::memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    capacity_ = capacity;
    return data_.get() + size_;
}

XmlLineWriter::XmlLineWriter(QIODevice& device)
    : device_(&device) {
    buffer_.reserve(flushSize + 4096);
    if (auto* file = qobject_cast<QFileDevice*>(&device); file && file->handle() >= 0) {
        writesBehind_ = true;
        if (isRegularFile(file->handle()))
            sync_ = std::make_unique<BackgroundSync>(file->handle());
    }
}

XmlLineWriter::~XmlLineWriter() = default;

XmlLineWriter::XmlLineWriter()
    : device_(nullptr)
    , firstLine_(false) {
    buffer_.reserve(flushSize + 4096);
}

void XmlLineWriter::append(std::string_view s) {
    buffer_.append(s.data(), s.size());
}

namespace {

// The reference that the format writes for a character of markup: "&#x", two lower-case
// hexadecimal digits, ";". Six bytes.
inline char* writeReference(char* out, unsigned char c) {
    static constexpr char hex[] = "0123456789abcdef";
    const char reference[6] = {'&', '#', 'x', hex[c >> 4], hex[c & 0xF], ';'};
    std::memcpy(out, reference, 6);
    return out + 6;
}

inline bool isMarkup(unsigned c) {
    // ' " & < > are 0x27 0x22 0x26 0x3C 0x3E: one bit each in a 64-bit mask.
    constexpr std::uint64_t mask =
        (1ull << 0x27) | (1ull << 0x22) | (1ull << 0x26) | (1ull << 0x3C) | (1ull << 0x3E);
    return c < 64 && ((mask >> c) & 1);
}

// Copies fewer than sixteen bytes with at most four loads and stores.
inline void copyShort(char* out, const char* p, std::size_t n) {
    if (n >= 8) {
        std::uint64_t head, tail;
        std::memcpy(&head, p, 8);
        std::memcpy(&tail, p + n - 8, 8);
        std::memcpy(out, &head, 8);
        std::memcpy(out + n - 8, &tail, 8);
    } else if (n >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, p, 4);
        std::memcpy(&tail, p + n - 4, 4);
        std::memcpy(out, &head, 4);
        std::memcpy(out + n - 4, &tail, 4);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = p[i];
    }
}

#ifdef __SSE2__
// A bit for each of the sixteen bytes of `v` that is a character of markup.
inline unsigned markupMask(__m128i v) {
    __m128i special = _mm_cmpeq_epi8(v, _mm_set1_epi8('\''));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('<')));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('>')));
    return unsigned(_mm_movemask_epi8(special));
}

// A bit for each of the `n` (below sixteen) bytes at `p` that is a character of markup, read
// without passing p + n: two overlapping loads of eight or four bytes, or one byte at a time.
inline unsigned shortMarkupMask(const char* p, std::size_t n) {
    if (n >= 8) {
        std::uint64_t head, tail;
        std::memcpy(&head, p, 8);
        std::memcpy(&tail, p + n - 8, 8);
        const unsigned m = markupMask(_mm_set_epi64x(std::int64_t(tail), std::int64_t(head)));
        return (m & 0xFFu) | ((m >> 8) << (n - 8));
    }
    if (n >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, p, 4);
        std::memcpy(&tail, p + n - 4, 4);
        const unsigned m = markupMask(_mm_set_epi32(0, 0, int(tail), int(head)));
        return (m & 0xFu) | (((m >> 4) & 0xFu) << (n - 4));
    }
    unsigned m = 0;
    for (std::size_t i = 0; i < n; ++i)
        m |= unsigned(isMarkup(static_cast<unsigned char>(p[i]))) << i;
    return m;
}
#endif

// Escapes [p, end) into `out`, which has room for six bytes per input byte plus sixteen; returns
// the end of what was written. Most text has no markup: sixteen bytes at a time are scanned and
// stored, up to the first character of markup among them.
char* escapeInto(char* out, const char* p, const char* end) {
#ifdef __SSE2__
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned mask = markupMask(v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        if (mask == 0) {
            p += 16;
            out += 16;
            continue;
        }
        const unsigned plain = unsigned(__builtin_ctz(mask));
        p += plain;
        out = writeReference(out + plain, static_cast<unsigned char>(*p++));
    }
    // The last bytes: reading sixteen at `p` could pass the end of the text.
    const std::size_t left = std::size_t(end - p);
    unsigned mask = shortMarkupMask(p, left);
    while (mask != 0) {
        const unsigned at = unsigned(__builtin_ctz(mask));
        for (unsigned i = 0; i < at; ++i)
            *out++ = p[i];
        out = writeReference(out, static_cast<unsigned char>(p[at]));
        p += at + 1;
        mask >>= at + 1;
    }
    copyShort(out, p, std::size_t(end - p));
    return out + (end - p);
#else
    while (p < end) {
        const unsigned char c = static_cast<unsigned char>(*p++);
        if (isMarkup(c))
            out = writeReference(out, c);
        else
            *out++ = char(c);
    }
    return out;
#endif
}

} // namespace

void XmlLineWriter::appendEscaped(std::string_view s, std::size_t padding) {
    // UTF-8 in, UTF-8 out: only the five characters of markup change, into six-byte references.
    // A long text goes in stretches, so that the room asked for stays small.
    constexpr std::size_t stretch = 1 << 16;
    const char* p = s.data();
    const char* const end = p + s.size();
    while (end - p > std::ptrdiff_t(stretch)) {
        buffer_.commit(escapeInto(buffer_.reserve(stretch * 6 + 16), p, p + stretch));
        p += stretch;
    }
    char* out = escapeInto(buffer_.reserve(std::size_t(end - p) * 6 + 16 + padding), p, end);
    if (padding > 0)
        std::memset(out, ' ', padding);
    buffer_.commit(out + padding);
}

void XmlLineWriter::newLine(int depth, std::ptrdiff_t startCount) {
    if (!firstLine_)
        buffer_.append("\r\n", 2);
    firstLine_ = false;
    lineStart_ = written_ + std::size_t(buffer_.size());
    lineOffset_ = startCount;
    if (depth <= 8) { // rows and the schema: at most a few TABs
        std::memcpy(buffer_.reserve(8), "\t\t\t\t\t\t\t\t", 8);
        buffer_.commit(buffer_.data() + buffer_.size() + depth);
        return;
    }
    for (int i = 0; i < depth; ++i)
        buffer_.push_back('\t');
}

void XmlLineWriter::wrapLine() {
    newLine(continuationDepth_, -std::ptrdiff_t(continuationDepth_) - 1);
}

std::string XmlLineWriter::attributePrefix(std::string_view name) {
    std::string prefix;
    prefix.reserve(name.size() + 3);
    prefix += ' ';
    prefix += name;
    prefix += "='";
    return prefix;
}

void XmlLineWriter::openTag(int depth, std::string_view name, int continuationDepth) {
    flushIfFull();
    newLine(depth, 0);
    buffer_.push_back('<');
    append(name);
    continuationDepth_ = continuationDepth;
}

void XmlLineWriter::attribute(std::string_view name, std::string_view value) {
    if (count() > wrapColumn)
        wrapLine();
    buffer_.push_back(' ');
    append(name);
    buffer_.append("='", 2);
    appendEscaped(value, 0);
    buffer_.push_back('\'');
}

void XmlLineWriter::textAttribute(std::string_view prefix, std::string_view value,
                                  std::size_t padding) {
    if (count() > wrapColumn)
        wrapLine();
    append(prefix);
    appendEscaped(value, padding);
    buffer_.push_back('\'');
}

void XmlLineWriter::hexAttribute(std::string_view prefix, std::string_view bytes,
                                 std::size_t digits) {
    if (count() > wrapColumn)
        wrapLine();
    append(prefix);
    // As many pairs as fit before the count reaches the split column, then a new line. Pairs
    // past the bytes are zeros.
    std::size_t pair = 0;
    const std::size_t pairs = digits / 2;
    while (pair < pairs) {
        const std::ptrdiff_t c = count();
        if (c >= hexWrapColumn) {
            newLine(continuationDepth_, -std::ptrdiff_t(continuationDepth_) - 2);
            continue;
        }
        const std::size_t n = std::min(std::size_t((hexWrapColumn - c + 1) / 2), pairs - pair);
        char* out = buffer_.reserve(2 * n);
        if (pair < bytes.size()) {
            const std::size_t fromBytes = std::min(n, bytes.size() - pair);
            out = writeHexText(out, bytes.substr(pair, fromBytes));
            if (n > fromBytes) {
                std::memset(out, '0', 2 * (n - fromBytes));
                out += 2 * (n - fromBytes);
            }
        } else {
            std::memset(out, '0', 2 * n);
            out += 2 * n;
        }
        buffer_.commit(out);
        pair += n;
    }
    buffer_.push_back('\'');
}

void XmlLineWriter::closeTag(bool empty) {
    if (empty)
        buffer_.append("/>", 2);
    else
        buffer_.push_back('>');
}

void XmlLineWriter::endTag(int depth, std::string_view name) {
    flushIfFull();
    newLine(depth, 0);
    buffer_.append("</", 2);
    append(name);
    buffer_.push_back('>');
}

void XmlLineWriter::rawLine(int depth, std::string_view text) {
    flushIfFull();
    newLine(depth, 0);
    append(text);
}

void XmlLineWriter::rawText(std::string_view text) {
    append(text);
    flushIfFull();
}

void XmlLineWriter::flushIfFull() {
    if (buffer_.size() < flushSize)
        return;
    if (device_)
        flush(true);
    else
        seal();
}

void XmlLineWriter::seal() {
    written_ += buffer_.size();
    sealed_.emplace_back();
    sealed_.back().swap(buffer_);
    if (!spare_.empty()) {
        buffer_.swap(spare_.back());
        spare_.pop_back();
    }
    buffer_.reserve(flushSize + 4096);
}

void XmlLineWriter::reuse() {
    for (Buffer& full : sealed_) {
        full.clear();
        spare_.push_back(std::move(full));
    }
    sealed_.clear();
    buffer_.clear();
    if (buffer_.capacity() == 0 && !spare_.empty()) { // as passThrough() leaves it
        buffer_.swap(spare_.back());
        spare_.pop_back();
    }
    buffer_.reserve(flushSize + 4096);
    written_ = 0;
    lineStart_ = 0;
    lineOffset_ = 0;
}

// Writes the buffers handed to it, in order, on a thread of its own. Up to `mostInHand` are in
// hand at a time: a busy machine may leave this thread waiting for a processor for a few
// milliseconds, and the formatting goes on meanwhile instead of waiting for it; memory stays a
// few megabytes. A write that fails is kept and raised to the next hand-over, drain or the end;
// the buffers after it are dropped.
class XmlLineWriter::WriteThread {
public:
    static constexpr std::size_t mostInHand = 16; // 4 MiB
    explicit WriteThread(XmlLineWriter& owner)
        : owner_(owner)
        , thread_([this] { run(); }) {}

    ~WriteThread() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // Takes the bytes of `full` and leaves it an empty buffer with room, for the next bytes.
    void hand(Buffer& full) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return pending_.size() < mostInHand || error_; });
        raiseError();
        pending_.emplace_back();
        pending_.back().swap(full);
        if (!free_.empty()) {
            full.swap(free_.back());
            free_.pop_back();
        }
        lock.unlock();
        changed_.notify_all();
    }

    // Waits until every buffer handed over is written; raises a write's failure.
    void drain() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return pending_.empty() || error_; });
        raiseError();
    }

private:
    void raiseError() {
        if (error_)
            std::rethrow_exception(error_);
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stop_ || (!pending_.empty() && !error_); });
            if (stop_)
                return;
            Buffer& next = pending_.front(); // stays in place: only this thread removes it
            lock.unlock();
            std::exception_ptr failed;
            try {
                owner_.writeToDevice(next.data(), next.size());
            } catch (...) {
                failed = std::current_exception();
            }
            lock.lock();
            if (failed) {
                error_ = failed;
                pending_.clear();
            } else {
                next.clear();
                free_.emplace_back();
                free_.back().swap(next);
                pending_.pop_front();
            }
            changed_.notify_all();
        }
    }

    XmlLineWriter& owner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Buffer> pending_;
    std::vector<Buffer> free_;
    std::exception_ptr error_;
    bool stop_ = false;
    std::thread thread_; // last: starts once the rest is ready
};

void XmlLineWriter::writeToDevice(const char* p, std::size_t size) {
    qint64 left = qint64(size);
    while (left > 0) {
        const qint64 n = device_->write(p, left);
        if (n <= 0)
            throw com::ComError(
                QStringLiteral("No se pudo escribir el archivo: %1").arg(device_->errorString()));
        p += n;
        left -= n;
    }
    if (sync_)
        sync_->written(size);
}

void XmlLineWriter::flush(bool aligned) {
    if (!device_ || buffer_.size() == 0)
        return;
    if (!writeThread_ && writesBehind_) {
        try {
            writeThread_ = std::make_unique<WriteThread>(*this);
        } catch (const std::system_error&) {
            // no thread: this one writes, as for any other device
        }
    }
    if (writeThread_) {
        // The buffer goes up to the last multiple of flushSize in the file, and the line begun
        // past it moves on to the next buffer: writes of whole aligned stretches let the system
        // cache the file in large pages, which a later read maps in a few faults instead of one
        // for every few pages. A long tail (a very long value) is not worth the copy.
        const std::size_t end = written_ + buffer_.size();
        const std::size_t tail = end % flushSize;
        const bool cut = aligned && tail > 0 && tail < buffer_.size() && tail <= mostMovedOn;
        if (cut) {
            moved_.assign(buffer_.data() + buffer_.size() - tail, buffer_.data() + buffer_.size());
            buffer_.truncate(buffer_.size() - tail);
        }
        written_ += buffer_.size();
        writeThread_->hand(buffer_);
        buffer_.reserve(flushSize + 4096);
        if (cut)
            buffer_.append(moved_.data(), moved_.size());
        return;
    }
    writeBufferHere();
}

void XmlLineWriter::writeBufferHere() {
    if (buffer_.size() == 0)
        return;
    written_ += buffer_.size();
    writeToDevice(buffer_.data(), buffer_.size());
    buffer_.clear();
}

void XmlLineWriter::passThrough(XmlLineWriter& piece) {
    piece.sealed_.push_back(std::move(piece.buffer_));
    piece.buffer_ = Buffer();
    for (Buffer& part : piece.sealed_) {
        if (!device_) {
            buffer_.append(part.data(), part.size());
            continue;
        }
        // In order after what was handed over before: the writing thread takes the piece's
        // buffers as they are, and the piece gets empty ones back.
        flush();
        if (part.size() == 0)
            continue;
        buffer_.swap(part);
        flush();
        buffer_.swap(part);
    }
    firstLine_ = false;
}

void XmlLineWriter::finish() {
    if (!device_)
        return;
    // A save too small to have started the writing thread does not start it for its end.
    if (writeThread_) {
        flush();
        writeThread_->drain();
        writeThread_.reset();
    } else {
        writeBufferHere();
    }
    if (!sync_)
        return;
    int error = sync_->finish();
    if (error == 0) {
        // The last stretch is synced here, not left to the file's own sync on commit, which does
        // not report a failure: a disk that fails to take the bytes must fail the save.
        auto* file = static_cast<QFileDevice*>(device_);
        if (!file->flush())
            throw com::ComError(
                QStringLiteral("No se pudo escribir el archivo: %1").arg(file->errorString()));
        if (::fdatasync(file->handle()) != 0 && errno != EINVAL && errno != ENOTSUP)
            error = errno; // EINVAL, ENOTSUP: the file system has no sync to make
    }
    if (error != 0)
        throw com::ComError(QStringLiteral("No se pudo escribir el archivo: %1")
                                .arg(QString::fromLocal8Bit(std::strerror(error))));
}

} // namespace ado
