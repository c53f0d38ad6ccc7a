#pragma once

#include "ado/RecordsetImpl.h"
#include "ado/XmlScanner.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ado {

// A name or value of the file as a message quotes it.
inline QString quoted(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Whether two attribute names are the same: mostly short, compared without a library call, as
// two words that overlap where the name is shorter than both together.
inline bool sameName(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size())
        return false;
    const auto differ = [&](auto word, std::size_t at) {
        decltype(word) x, y;
        std::memcpy(&x, a.data() + at, sizeof x);
        std::memcpy(&y, b.data() + at, sizeof y);
        return x ^ y;
    };
    if (n >= 8 && n <= 16)
        return (differ(std::uint64_t(), 0) | differ(std::uint64_t(), n - 8)) == 0;
    if (n >= 4 && n < 8)
        return (differ(std::uint32_t(), 0) | differ(std::uint32_t(), n - 4)) == 0;
    if (n >= 2 && n < 4)
        return (differ(std::uint16_t(), 0) | differ(std::uint16_t(), n - 2)) == 0;
    if (n == 1)
        return a[0] == b[0];
    return n == 0 || std::memcmp(a.data(), b.data(), n) == 0;
}

// Which of the format's namespaces an element or attribute prefix is bound to.
enum class XmlNs : std::uint8_t { None, Schema, Datatypes, Rowset, RowsetSchema, Other };

// State shared by the schema and the data parts of the reader.
struct XmlReadContext {
    XmlReadContext(const char* begin, const char* end, Recordset::Impl& target)
        : scanner(begin, end)
        , impl(target) {}

    XmlScanner scanner;
    Recordset::Impl& impl;
    // Told, now and then, of a stretch of input read whole (rows appended), from any thread.
    std::function<void(const char*, const char*)> passed;
    XmlTag tag;    // the tag last read
    int depth = 0; // elements open after `tag` was read (the root counts)
    std::vector<std::string_view> openElements;
    std::string scratch; // decoded attribute values
    std::unordered_map<std::string, XmlNs> prefixes;

    // The XML attribute name of each field (its alias when it has one), and a lookup from those
    // names, exact and case-folded (ASCII), to field positions.
    std::vector<std::string> xmlNames;
    std::unordered_map<std::string_view, int> byXmlName;
    std::unordered_map<std::string, int> byFoldedXmlName;

    bool next(); // reads the next tag, tracking depth; false at the end of the input
    XmlNs nsOf(std::string_view prefix) const;
    XmlNs elementNs() const { return nsOf(tag.prefix()); }
    bool isElement(XmlNs ns, std::string_view local) const {
        return elementNs() == ns && tag.localName() == local;
    }
    // The namespace of an attribute name ("rs:number" -> Rowset; unprefixed -> None).
    XmlNs attributeNs(std::string_view name) const;
    // Skips the children of the element just opened (no-op for an empty element).
    void skipElement();
    // The decoded value of an attribute (valid until the next call).
    std::string_view value(const XmlAttribute& attribute);
    [[noreturn]] void fail(const QString& what, const char* position) const {
        scanner.fail(what, position);
    }

    int fieldOfXmlName(std::string_view name) const; // -1 when the schema has no such column
    // An attribute name with the prefix that the format's writer uses for its namespace
    // ("rowset:number" -> "rs:number" when "rowset" is bound to the rowset namespace); names in
    // other namespaces stay as they are. May use `buffer`.
    std::string_view canonicalName(std::string_view name, std::string& buffer) const;
};

// Reads s:Schema (the tag just read) into impl's fields and fills the name lookups.
void readSchema(XmlReadContext& context);
// Reads rs:data (the tag just read) into impl's rows.
void readData(XmlReadContext& context);

} // namespace ado
