#include "ado/XmlLineWriter.h"

#include "com/ComError.h"

#include <QIODevice>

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

constexpr qsizetype flushSize = 1 << 16;

} // namespace

XmlLineWriter::XmlLineWriter(QIODevice& device)
    : device_(device) {
    buffer_.reserve(flushSize + 4096);
}

void XmlLineWriter::append(std::string_view s) {
    buffer_.append(s.data(), qsizetype(s.size()));
}

void XmlLineWriter::appendEscaped(std::string_view s) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char* ref = nullptr;
        switch (s[i]) {
        case '\'':
            ref = "&#x27;";
            break;
        case '"':
            ref = "&#x22;";
            break;
        case '&':
            ref = "&#x26;";
            break;
        case '<':
            ref = "&#x3c;";
            break;
        case '>':
            ref = "&#x3e;";
            break;
        default:
            continue;
        }
        buffer_.append(s.data() + start, qsizetype(i - start));
        buffer_.append(ref, 6);
        start = i + 1;
    }
    buffer_.append(s.data() + start, qsizetype(s.size() - start));
}

void XmlLineWriter::newLine(int depth, std::ptrdiff_t startCount) {
    if (!firstLine_)
        buffer_.append("\r\n", 2);
    firstLine_ = false;
    lineStart_ = written_ + std::size_t(buffer_.size());
    lineOffset_ = startCount;
    for (int i = 0; i < depth; ++i)
        buffer_.append('\t');
}

std::ptrdiff_t XmlLineWriter::count() const {
    return std::ptrdiff_t(written_ + std::size_t(buffer_.size()) - lineStart_) + lineOffset_;
}

void XmlLineWriter::openTag(int depth, std::string_view name, int continuationDepth) {
    flushIfFull();
    newLine(depth, 0);
    buffer_.append('<');
    append(name);
    continuationDepth_ = continuationDepth;
}

void XmlLineWriter::attribute(std::string_view name, std::string_view value) {
    if (count() > wrapColumn)
        newLine(continuationDepth_, -std::ptrdiff_t(continuationDepth_) - 1);
    buffer_.append(' ');
    append(name);
    buffer_.append("='", 2);
    appendEscaped(value);
    buffer_.append('\'');
}

void XmlLineWriter::hexAttribute(std::string_view name, std::string_view hex) {
    if (count() > wrapColumn)
        newLine(continuationDepth_, -std::ptrdiff_t(continuationDepth_) - 1);
    buffer_.append(' ');
    append(name);
    buffer_.append("='", 2);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        if (count() >= hexWrapColumn)
            newLine(continuationDepth_, -std::ptrdiff_t(continuationDepth_) - 2);
        buffer_.append(hex.data() + i, 2);
    }
    buffer_.append('\'');
}

void XmlLineWriter::closeTag(bool empty) {
    if (empty)
        buffer_.append("/>", 2);
    else
        buffer_.append('>');
}

void XmlLineWriter::endTag(int depth, std::string_view name) {
    flushIfFull();
    newLine(depth, 0);
    buffer_.append("</", 2);
    append(name);
    buffer_.append('>');
}

void XmlLineWriter::rawLine(int depth, std::string_view text) {
    flushIfFull();
    newLine(depth, 0);
    append(text);
}

void XmlLineWriter::flushIfFull() {
    if (buffer_.size() >= flushSize)
        flush();
}

void XmlLineWriter::flush() {
    const char* p = buffer_.constData();
    qsizetype left = buffer_.size();
    while (left > 0) {
        const qint64 n = device_.write(p, left);
        if (n <= 0)
            throw com::ComError(
                QStringLiteral("No se pudo escribir el archivo: %1").arg(device_.errorString()));
        p += n;
        left -= qsizetype(n);
    }
    written_ += std::size_t(buffer_.size());
    buffer_.clear();
}

void XmlLineWriter::finish() {
    flush();
}

} // namespace ado
