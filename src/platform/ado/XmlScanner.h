#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ado {

// White space as XML has it: space, tab, carriage return, line feed.
inline bool isXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// One attribute of a tag, as it stands in the file: the value is still escaped.
struct XmlAttribute {
    std::string_view name;
    std::string_view rawValue;
    const char* position;   // start of the name, for error messages
    bool mayHoldReferences; // false when the value is known to hold no '&'
};

// A start tag, an empty-element tag or an end tag.
struct XmlTag {
    enum class Kind { Start, Empty, End };
    Kind kind = Kind::Start;
    std::string_view name;
    const char* position = nullptr; // the '<'
    std::vector<XmlAttribute> attributes;

    std::string_view prefix() const;    // before ':', empty when there is none
    std::string_view localName() const; // after ':'
    const XmlAttribute* find(std::string_view attributeName) const;
};

// A tolerant tokenizer for the persistence format, over UTF-8 bytes that it does not own.
// Attribute values are taken as they stand between their quotes, so that raw TAB, CR, LF and
// other control characters (even NUL) survive; only the markup around them must be sound.
// Comments and processing instructions are skipped; a DOCTYPE, CDATA or any text other than
// white space between tags is an error. Every error raises com::ComError with the line and
// column where the scanner stopped.
class XmlScanner {
public:
    XmlScanner(const char* begin, const char* end);

    // Reads the next tag into `tag` (its attribute list is reused). Returns false at the end
    // of the input.
    bool next(XmlTag& tag);

    // Raises com::ComError: "<what> (línea L, columna C)" for the given position in the input.
    [[noreturn]] void fail(const QString& what, const char* position) const;
    QString where(const char* position) const;

    const char* begin() const { return begin_; }
    const char* end() const { return end_; }
    const char* position() const { return p_; } // just past the tag last read
    // Goes on reading at `position`, which must be where a tag or white space starts.
    void seek(const char* position) { p_ = position; }

private:
    void skipMarkupDeclaration();
    const char* begin_;
    const char* end_;
    const char* p_;
};

// Decodes an escaped attribute value into UTF-8: the five named references and decimal and
// hexadecimal character references. Raises through `scanner` (pointing into the value) on a
// malformed reference.
void decodeAttributeValue(std::string_view raw, std::string& out, const XmlScanner& scanner);

// Decodes an escaped attribute value into well-formed UTF-8, in one pass: references as above,
// well-formed UTF-8 sequences as they are (a malformed sequence becomes U+FFFD, byte by byte).
QByteArray decodeAttributeText(std::string_view raw, const XmlScanner& scanner);

// The same decoding into `out`, which has room for `room` bytes. Returns the bytes written, or
// noRoom when they would not fit. A text decodes into no more than raw.size() bytes unless it holds
// malformed bytes, and never into more than maxDecodedTextSize(raw.size()).
std::size_t decodeAttributeTextInto(std::string_view raw, char* out, std::size_t room,
                                    const XmlScanner& scanner);
inline constexpr std::size_t noRoom = std::size_t(-1);
// Room past a text's bytes with which the decoder copies it in whole blocks, its fastest way.
inline constexpr std::size_t textSlack = 64;
inline constexpr std::size_t maxDecodedTextSize(std::size_t rawSize) {
    return 3 * rawSize;
}

// Whether a raw value needs decoding at all (contains '&').
inline bool needsDecoding(std::string_view raw) {
    return raw.find('&') != std::string_view::npos;
}
inline bool needsDecoding(const XmlAttribute& attribute) {
    return attribute.mayHoldReferences && needsDecoding(attribute.rawValue);
}

} // namespace ado
