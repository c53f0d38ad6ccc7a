#include "ado/XmlLineWriter.h"

#include "ado/BackgroundSync.h"
#include "ado/XmlValueText.h"
#include "com/ComError.h"

#include <QFileDevice>
#include <QIODevice>

#include <algorithm>
#include <cstdint>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cstring>

namespace ado {

namespace {

constexpr std::size_t flushSize = 1 << 18;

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
    if (auto* file = qobject_cast<QFileDevice*>(&device); file && file->handle() >= 0)
        sync_ = std::make_unique<BackgroundSync>(file->handle());
}

XmlLineWriter::~XmlLineWriter() = default;

XmlLineWriter::XmlLineWriter()
    : device_(nullptr)
    , firstLine_(false) {
    buffer_.reserve(flushSize);
}

void XmlLineWriter::append(std::string_view s) {
    buffer_.append(s.data(), s.size());
}

namespace {

// The reference that the format writes for a character of markup, or nullptr.
inline const char* referenceFor(unsigned c) {
    switch (c) {
    case '\'':
        return "&#x27;";
    case '"':
        return "&#x22;";
    case '&':
        return "&#x26;";
    case '<':
        return "&#x3c;";
    case '>':
        return "&#x3e;";
    default:
        return nullptr;
    }
}

inline bool isMarkup(unsigned c) {
    // ' " & < > are 0x27 0x22 0x26 0x3C 0x3E: one bit each in a 64-bit mask.
    constexpr std::uint64_t mask =
        (1ull << 0x27) | (1ull << 0x22) | (1ull << 0x26) | (1ull << 0x3C) | (1ull << 0x3E);
    return c < 64 && ((mask >> c) & 1);
}

#ifdef __SSE2__
// A bit for each of the sixteen bytes at `p` that is a character of markup.
inline unsigned markupMask(const char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i special = _mm_cmpeq_epi8(v, _mm_set1_epi8('\''));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('<')));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('>')));
    return unsigned(_mm_movemask_epi8(special));
}
#endif

// Escapes [p, end) into `out`, which has room for six bytes per input byte plus sixteen; returns
// the end of what was written. Most text has no markup: sixteen bytes at a time are scanned and
// stored, up to the first character of markup among them.
char* escapeInto(char* out, const char* p, const char* end) {
#ifdef __SSE2__
    while (end - p >= 16) {
        const unsigned mask = markupMask(p);
        std::memcpy(out, p, 16);
        if (mask == 0) {
            p += 16;
            out += 16;
            continue;
        }
        const unsigned plain = unsigned(__builtin_ctz(mask));
        p += plain;
        out += plain;
        std::memcpy(out, referenceFor(static_cast<unsigned char>(*p++)), 6);
        out += 6;
    }
    // The last bytes, from a copy: reading sixteen at `p` could pass the end of the text.
    const std::size_t left = std::size_t(end - p);
    if (left == 0)
        return out;
    char tail[16] = {};
    std::memcpy(tail, p, left);
    unsigned mask = markupMask(tail) & ((1u << left) - 1);
    std::memcpy(out, tail, 16);
    if (mask == 0)
        return out + left;
    const char* q = tail;
    const char* const tailEnd = tail + left;
    while (mask != 0) {
        const unsigned at = unsigned(__builtin_ctz(mask));
        const std::size_t plain = std::size_t(tail + at - q);
        std::memcpy(out, q, plain);
        out += plain;
        std::memcpy(out, referenceFor(static_cast<unsigned char>(tail[at])), 6);
        out += 6;
        q = tail + at + 1;
        mask &= mask - 1;
    }
    std::memcpy(out, q, std::size_t(tailEnd - q));
    return out + (tailEnd - q);
#else
    while (p < end) {
        const unsigned char c = static_cast<unsigned char>(*p++);
        if (isMarkup(c)) {
            std::memcpy(out, referenceFor(c), 6);
            out += 6;
        } else {
            *out++ = char(c);
        }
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
    std::memset(out, ' ', padding);
    buffer_.commit(out + padding);
}

void XmlLineWriter::newLine(int depth, std::ptrdiff_t startCount) {
    if (!firstLine_)
        buffer_.append("\r\n", 2);
    firstLine_ = false;
    lineStart_ = written_ + std::size_t(buffer_.size());
    lineOffset_ = startCount;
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
            std::memset(out, '0', 2 * (n - fromBytes));
            out += 2 * (n - fromBytes);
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
    if (device_ && buffer_.size() >= flushSize)
        flush();
}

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
    written_ += size;
    if (sync_)
        sync_->written(size);
}

void XmlLineWriter::flush() {
    if (!device_)
        return;
    writeToDevice(buffer_.data(), buffer_.size());
    buffer_.clear();
}

void XmlLineWriter::passThrough(std::string_view formatted) {
    if (!device_) {
        append(formatted);
        return;
    }
    flush();
    writeToDevice(formatted.data(), formatted.size());
    firstLine_ = false;
}

void XmlLineWriter::finish() {
    flush();
    if (sync_) {
        if (const int error = sync_->finish())
            throw com::ComError(QStringLiteral("No se pudo escribir el archivo: %1")
                                    .arg(QString::fromLocal8Bit(std::strerror(error))));
    }
}

} // namespace ado
