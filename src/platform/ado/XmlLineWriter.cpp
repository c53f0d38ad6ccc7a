#include "ado/XmlLineWriter.h"

#include "com/ComError.h"

#include <QIODevice>

namespace ado {

namespace {

// A start tag is wrapped before an attribute once its line is longer than this many bytes.
constexpr std::size_t wrapColumn = 107;
// A hexadecimal value is split when its line reaches this many bytes, and then after every
// this many digits on each continuation line.
constexpr std::size_t hexWrapColumn = 107;
constexpr std::size_t hexDigitsPerLine = 110;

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

void XmlLineWriter::newLine(int depth) {
    if (!firstLine_)
        buffer_.append("\r\n", 2);
    firstLine_ = false;
    lineStart_ = written_ + std::size_t(buffer_.size());
    for (int i = 0; i < depth; ++i)
        buffer_.append('\t');
}

void XmlLineWriter::openTag(int depth, std::string_view name, int continuationDepth) {
    flushIfFull();
    newLine(depth);
    buffer_.append('<');
    append(name);
    continuationDepth_ = continuationDepth;
}

void XmlLineWriter::attribute(std::string_view name, std::string_view value) {
    const std::size_t column = written_ + std::size_t(buffer_.size()) - lineStart_;
    if (column > wrapColumn) {
        newLine(continuationDepth_);
    }
    buffer_.append(' ');
    append(name);
    buffer_.append("='", 2);
    appendEscaped(value);
    buffer_.append('\'');
}

void XmlLineWriter::hexAttribute(std::string_view name, std::string_view hex) {
    std::size_t column = written_ + std::size_t(buffer_.size()) - lineStart_;
    if (column > wrapColumn) {
        newLine(continuationDepth_);
    }
    buffer_.append(' ');
    append(name);
    buffer_.append("='", 2);
    std::size_t i = 0;
    column = written_ + std::size_t(buffer_.size()) - lineStart_;
    while (i < hex.size() && column < hexWrapColumn) {
        buffer_.append(hex.data() + i, 2);
        i += 2;
        column += 2;
    }
    while (i < hex.size()) {
        newLine(continuationDepth_);
        const std::size_t n = std::min(hexDigitsPerLine, hex.size() - i);
        buffer_.append(hex.data() + i, qsizetype(n));
        i += n;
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
    newLine(depth);
    buffer_.append("</", 2);
    append(name);
    buffer_.append('>');
}

void XmlLineWriter::rawLine(int depth, std::string_view text) {
    flushIfFull();
    newLine(depth);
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
