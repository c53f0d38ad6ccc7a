#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

class QIODevice;

namespace ado {

// The byte-level output of the persistence format's writer: tags with TAB indentation and CRLF
// line ends, attribute values escaped as the format's own writer escapes them, and its soft
// wrapping of long start tags and long hexadecimal values. Buffers and writes to a device;
// raises com::ComError when the device refuses bytes.
class XmlLineWriter {
public:
    explicit XmlLineWriter(QIODevice& device);
    // Keeps the bytes in memory instead, for a piece of a file formatted apart from the rest
    // (see bytes()). The piece continues lines already written: its first line starts with a
    // line end.
    XmlLineWriter();

    XmlLineWriter(const XmlLineWriter&) = delete;
    XmlLineWriter& operator=(const XmlLineWriter&) = delete;

    // Starts a line at `depth` TABs with "<name". `continuationDepth` is the indentation of
    // wrapped attributes of this tag.
    void openTag(int depth, std::string_view name, int continuationDepth);
    // Writes an attribute of the open tag: the value is UTF-8, not yet escaped.
    void attribute(std::string_view name, std::string_view value);
    // Writes an attribute whose value has no character of markup (numbers, dates): as it is.
    void plainAttribute(std::string_view name, std::string_view value);
    // Writes an attribute whose value is a text (UTF-8, not yet escaped), followed by `padding`
    // spaces.
    void textAttribute(std::string_view name, std::string_view value, std::size_t padding);
    // Writes an attribute whose value is hexadecimal digits that may be split across lines.
    void hexAttribute(std::string_view name, std::string_view hexDigits);
    void closeTag(bool empty);                      // "/>" or ">"
    void endTag(int depth, std::string_view name);  // a line with "</name>"
    void rawLine(int depth, std::string_view text); // a line as given
    void rawText(std::string_view text);            // bytes as given, on the current line
    void finish();                                  // flushes; no final line end

    // Bytes formatted apart (by a writer without a device) passed on to the device in place, as
    // whole lines that continue the current one. The next line is started by openTag, endTag or
    // rawLine.
    void passThrough(std::string_view formatted);
    // What a writer without a device holds.
    std::string_view bytes() { return {buffer_.data(), buffer_.size()}; }
    // Empties a writer without a device for the next piece, keeping its buffer's room.
    void reuse() {
        buffer_.clear();
        lineStart_ = 0;
        lineOffset_ = 0;
    }

private:
    // Starts a line indented by `depth` TABs whose wrapping count starts at `startCount`.
    void newLine(int depth, std::ptrdiff_t startCount);
    std::ptrdiff_t count() const;
    void append(std::string_view s);
    void appendEscaped(std::string_view s, std::size_t padding);
    void flushIfFull();
    void flush();
    void writeToDevice(const char* p, std::size_t size);

    QIODevice* device_; // nullptr: the bytes stay in the buffer
    // A growable byte buffer that, unlike std::string, does not clear what it reserves.
    class Buffer {
    public:
        std::size_t size() const { return size_; }
        char* data() { return data_.get(); }
        // Room for `n` more bytes; returns where they go. `commit` then adds what was written.
        char* reserve(std::size_t n) {
            return capacity_ - size_ >= n ? data_.get() + size_ : grow(n);
        }
        char* grow(std::size_t n);
        void commit(char* end) { size_ = std::size_t(end - data_.get()); }
        void append(const char* p, std::size_t n) {
            std::memcpy(reserve(n), p, n);
            size_ += n;
        }
        void push_back(char c) {
            *reserve(1) = c;
            ++size_;
        }
        void clear() { size_ = 0; }

    private:
        std::unique_ptr<char[]> data_;
        std::size_t size_ = 0;
        std::size_t capacity_ = 0;
    };
    Buffer buffer_;
    std::size_t lineStart_ = 0; // offset in the output where the current line starts
    std::size_t written_ = 0;   // bytes already handed to the device
    std::ptrdiff_t lineOffset_ = 0;
    int continuationDepth_ = 0;
    bool firstLine_ = true;
};

} // namespace ado
