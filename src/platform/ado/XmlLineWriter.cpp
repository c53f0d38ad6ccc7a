#include "ado/XmlLineWriter.h"

#include "com/ComError.h"

#include <QIODevice>

#include <algorithm>
#include <cstdint>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cstring>

namespace ado {

namespace {

// The soft wrapping of the format's own writer, as its files show it. It counts the bytes of the
// current line: a line that starts an element counts its indentation, a line that continues a
// wrapped tag does not count its indentation or the space before the attribute, and a line that
// continues a split hexadecimal value starts two below zero. A start tag is wrapped before an
// attribute once the count is above `wrapColumn`; a hexadecimal value is split before a pair of
// digits once the count has reached `hexWrapColumn`.
constexpr std::ptrdiff_t wrapColumn = 107;
constexpr std::ptrdiff_t hexWrapColumn = 107;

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
}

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

} // namespace

void XmlLineWriter::appendEscaped(std::string_view s, std::size_t padding) {
    // UTF-8 in, UTF-8 out: only the five characters of markup change, into six-byte references.
    char* out = buffer_.reserve(s.size() * 6 + padding);
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        // Most text has no markup: copy it sixteen bytes at a time while none is markup, then
        // one at a time.
#ifdef __SSE2__
        while (end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            __m128i special = _mm_cmpeq_epi8(v, _mm_set1_epi8('\''));
            special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
            special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
            special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('<')));
            special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('>')));
            if (_mm_movemask_epi8(special) != 0)
                break;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
            p += 16;
            out += 16;
        }
#endif
        while (p < end && !isMarkup(static_cast<unsigned char>(*p)))
            *out++ = *p++;
        if (p == end)
            break;
        std::memcpy(out, referenceFor(static_cast<unsigned char>(*p++)), 6);
        out += 6;
    }
    std::memset(out, ' ', padding);
    out += padding;
    buffer_.commit(out);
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

std::ptrdiff_t XmlLineWriter::count() const {
    return std::ptrdiff_t(written_ + std::size_t(buffer_.size()) - lineStart_) + lineOffset_;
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
        newLine(continuationDepth_, -std::ptrdiff_t(continuationDepth_) - 1);
    buffer_.push_back(' ');
    append(name);
    buffer_.append("='", 2);
    appendEscaped(value, 0);
    buffer_.push_back('\'');
}

void XmlLineWriter::plainAttribute(std::string_view name, std::string_view value) {
    if (count() > wrapColumn)
        newLine(continuationDepth_, -std::ptrdiff_t(continuationDepth_) - 1);
    char* out = buffer_.reserve(name.size() + value.size() + 4);
    *out++ = ' ';
    std::memcpy(out, name.data(), name.size());
    out += name.size();
    *out++ = '=';
    *out++ = '\'';
    std::memcpy(out, value.data(), value.size());
    out += value.size();
    *out++ = '\'';
    buffer_.commit(out);
}

void XmlLineWriter::textAttribute(std::string_view name, std::string_view value,
                                  std::size_t padding) {
    if (count() > wrapColumn)
        newLine(continuationDepth_, -std::ptrdiff_t(continuationDepth_) - 1);
    buffer_.push_back(' ');
    append(name);
    buffer_.append("='", 2);
    appendEscaped(value, padding);
    buffer_.push_back('\'');
}

void XmlLineWriter::hexAttribute(std::string_view name, std::string_view hex) {
    if (count() > wrapColumn)
        newLine(continuationDepth_, -std::ptrdiff_t(continuationDepth_) - 1);
    buffer_.push_back(' ');
    append(name);
    buffer_.append("='", 2);
    // As many pairs as fit before the count reaches the split column, then a new line.
    std::size_t i = 0;
    const std::size_t digits = hex.size() & ~std::size_t(1);
    while (i < digits) {
        const std::ptrdiff_t c = count();
        if (c >= hexWrapColumn) {
            newLine(continuationDepth_, -std::ptrdiff_t(continuationDepth_) - 2);
            continue;
        }
        const std::size_t fit = std::size_t((hexWrapColumn - c + 1) / 2) * 2;
        const std::size_t n = std::min(fit, digits - i);
        buffer_.append(hex.data() + i, n);
        i += n;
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
}

} // namespace ado
