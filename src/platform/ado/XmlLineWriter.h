#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QIODevice;

namespace ado {

class BackgroundSync;

// The byte-level output of the persistence format's writer: tags with TAB indentation and CRLF
// line ends, attribute values escaped as the format's own writer escapes them, and its soft
// wrapping of long start tags and long hexadecimal values. Buffers and writes to a device;
// raises com::ComError when the device refuses bytes.
class XmlLineWriter {
public:
    explicit XmlLineWriter(QIODevice& device);
    // Keeps the bytes in memory instead, for a piece of a file formatted apart from the rest
    // (see passThrough()). The piece continues lines already written: its first line starts
    // with a line end. Its bytes are held in buffers of a fixed size, so that a piece never
    // copies what it holds to grow.
    XmlLineWriter();

    ~XmlLineWriter();

    XmlLineWriter(const XmlLineWriter&) = delete;
    XmlLineWriter& operator=(const XmlLineWriter&) = delete;

    // Starts a line at `depth` TABs with "<name". `continuationDepth` is the indentation of
    // wrapped attributes of this tag.
    void openTag(int depth, std::string_view name, int continuationDepth);
    // Writes an attribute of the open tag: the value is UTF-8, not yet escaped.
    void attribute(std::string_view name, std::string_view value);

    // Row values go straight into the buffer behind a prefix made once per save: ` name='`.
    static std::string attributePrefix(std::string_view name);
    // Starts an attribute (wrapping the line first when it is due) by writing its prefix, and
    // returns where its value goes, with room for `room` bytes. endAttribute() takes the end of
    // what was written there and closes the value; nothing else may come in between.
    char* beginAttribute(std::string_view prefix, std::size_t room) {
        if (count() > wrapColumn)
            wrapLine();
        char* out = buffer_.reserve(prefix.size() + room + 1);
        std::memcpy(out, prefix.data(), prefix.size());
        return out + prefix.size();
    }
    void endAttribute(char* valueEnd) {
        *valueEnd = '\'';
        buffer_.commit(valueEnd + 1);
    }
    // Writes an attribute whose value is a text (UTF-8, not yet escaped), followed by `padding`
    // spaces.
    void textAttribute(std::string_view prefix, std::string_view value, std::size_t padding);
    // Writes an attribute whose value is the lower-case hexadecimal digits of `bytes`, then
    // zeros up to `digits` digits (at least twice the bytes, even), split across lines where
    // the format splits long values.
    void hexAttribute(std::string_view prefix, std::string_view bytes, std::size_t digits);
    void closeTag(bool empty);                      // "/>" or ">"
    void endTag(int depth, std::string_view name);  // a line with "</name>"
    void rawLine(int depth, std::string_view text); // a line as given
    void rawText(std::string_view text);            // bytes as given, on the current line
    // Flushes (no final line end) and waits for the file's data to have been synced as far as
    // it was started: raises com::ComError when a sync failed.
    void finish();

    // Whether the device is a regular file whose data is synced while it is written.
    bool syncsFile() const { return sync_ != nullptr; }

    // The bytes of `piece` (a writer without a device) passed on to the device in place, as whole
    // lines that continue the current one; `piece` is left empty, ready for reuse(). The next
    // line is started by openTag, endTag or rawLine.
    void passThrough(XmlLineWriter& piece);
    // Empties a writer without a device for the next piece, keeping its buffers' room.
    void reuse();

private:
    // The soft wrapping of the format's own writer, as its files show it. It counts the bytes
    // of the current line: a line that starts an element counts its indentation, a line that
    // continues a wrapped tag does not count its indentation or the space before the
    // attribute, and a line that continues a split hexadecimal value starts two below zero. A
    // start tag is wrapped before an attribute once the count is above `wrapColumn`; a
    // hexadecimal value is split before a pair of digits once the count has reached
    // `hexWrapColumn`.
    static constexpr std::ptrdiff_t wrapColumn = 107;
    static constexpr std::ptrdiff_t hexWrapColumn = 107;

    // Starts a line indented by `depth` TABs whose wrapping count starts at `startCount`.
    void newLine(int depth, std::ptrdiff_t startCount);
    // Continues the open tag on a new line, before its next attribute.
    void wrapLine();
    std::ptrdiff_t count() const {
        return std::ptrdiff_t(written_ + buffer_.size() - lineStart_) + lineOffset_;
    }
    void append(std::string_view s);
    void appendEscaped(std::string_view s, std::size_t padding);
    void flushIfFull();
    // A writer without a device: sets the full buffer aside and goes on in an empty one.
    void seal();
    // Hands the buffer's bytes on to the device (or to the thread that writes them). With
    // `aligned`, only up to the last multiple of flushSize in the file when that leaves a short
    // tail, which stays in the buffer: for the buffer this writer fills itself, never for bytes
    // that others must follow at once.
    void flush(bool aligned = false);
    // Writes the buffer's bytes on this thread.
    void writeBufferHere();
    // Writes to the device and tells the background sync; raises com::ComError.
    void writeToDevice(const char* p, std::size_t size);

    class WriteThread;
    QIODevice* device_;                    // nullptr: the bytes stay in the buffer
    std::unique_ptr<BackgroundSync> sync_; // for a file's device
    // A growable byte buffer that, unlike std::string, does not clear what it reserves.
    class Buffer {
    public:
        std::size_t size() const { return size_; }
        std::size_t capacity() const { return capacity_; }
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
        void truncate(std::size_t n) { size_ = n; } // n <= size()
        void swap(Buffer& other) {
            std::swap(data_, other.data_);
            std::swap(size_, other.size_);
            std::swap(capacity_, other.capacity_);
        }

    private:
        std::unique_ptr<char[]> data_;
        std::size_t size_ = 0;
        std::size_t capacity_ = 0;
    };
    Buffer buffer_;
    // A writer without a device: the full buffers before buffer_, and empty ones for reuse.
    std::vector<Buffer> sealed_;
    std::vector<Buffer> spare_;
    // For a file's device: writes the full buffers while the next one fills (from the first
    // flush on), so that copying into the system's cache overlaps the formatting.
    std::unique_ptr<WriteThread> writeThread_;
    bool writesBehind_ = false; // a file's device: writeThread_ starts at the first flush
    std::vector<char> moved_;   // the bytes past an aligned end, on their way to the next buffer
    std::size_t lineStart_ = 0; // offset in the output where the current line starts
    std::size_t written_ = 0;   // bytes already handed on from the buffer
    std::ptrdiff_t lineOffset_ = 0;
    int continuationDepth_ = 0;
    bool firstLine_ = true;
};

} // namespace ado
