#pragma once

#include "ado/FieldInfo.h"
#include "ado/FieldValue.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ado {

// The value text form over UTF-8 bytes, for the reader's fast path: parses an unescaped value
// of the given field. Returns nothing when the text does not fit the field's type (the caller
// names the value, the field and the place).
std::optional<FieldValue> parseValueUtf8(std::string_view text, const FieldInfo& field);

// A value of a plain kind (Boolean, Integer, Unsigned, Double, Currency, DateTime, Guid), for a
// reader that stores it into a typed column without building a FieldValue: `word` holds the
// eight bytes of the first five (a Boolean as 0 or 1, a Double's bits, currency units).
struct PlainValue {
    FieldValue::Kind kind = FieldValue::Kind::Null;
    std::uint64_t word = 0;
    DateTime dateTime;
    QUuid guid;
};
enum class PlainParse { Parsed, Refused, NotPlain };
// Parses a value of a field whose type holds plain values, as parseValueUtf8 does; NotPlain for
// the other types (texts, binaries, exact decimals), Refused where parseValueUtf8 gives nothing.
PlainParse parsePlainValue(std::string_view text, const FieldInfo& field, PlainValue& out);
FieldValue plainFieldValue(const PlainValue& value);

// The same by kind, for a reader that chose the parse once per column: what parsePlainValue
// does for the type, each false where it refuses the text (the output then unspecified).
enum class PlainReader : std::uint8_t {
    None, // not plain
    Integer,
    Unsigned,
    Boolean,
    Double,   // adDouble and adSingle
    Currency, // in units of 1/10000
    DateTime, // the date and time types
    Guid,
};
PlainReader plainReaderOf(DataType type);
bool parseIntegerValue(std::string_view text, const DataTypeTraits& traits, std::int64_t& out);
bool parseUnsignedValue(std::string_view text, const DataTypeTraits& traits, std::uint64_t& out);
bool parseBooleanValue(std::string_view text, bool& out);
bool parseDoubleValue(std::string_view text, DataType type, double& out);
bool parseCurrencyValue(std::string_view text, std::int64_t& units);
bool parseDateTimeValue(std::string_view text, DataType type, DateTime& out);
bool parseGuidValue(std::string_view text, QUuid& out);
// Whether values of the type are plain.
bool holdsPlainValues(DataType type);

// A binary value's hexadecimal text parsed into `out`, which has room for text.size() / 2
// bytes; `written` is set to the bytes written. False when the text is not such a value.
bool parseBinaryInto(std::string_view text, char* out, std::size_t& written);

// Whether values of the type are texts (stored as they stand, nothing to parse).
bool holdsText(DataType type);

// The description of a value that does not fit a field, shared by every caller.
QString valueDoesNotFit(QStringView text, const FieldInfo& field);

// The value texts that appendValueText appends, written straight into an output buffer: each
// writes at `out` and returns the end. None of them holds a character of markup.
//
// Room that any value but a text or a binary needs; the longest is an exact decimal of scale 255.
inline constexpr std::size_t maxPlainValueText = 272;
char* writeBooleanText(char* out, bool v);
char* writeIntegerText(char* out, std::int64_t v);
char* writeUnsignedText(char* out, std::uint64_t v);
// A double, or when `single` the value as an adSingle holds it.
char* writeFloatingText(char* out, double v, bool single);
char* writeCurrencyText(char* out, Currency c);
char* writeDecimalText(char* out, const Decimal& value, const FieldInfo& field);
// The date, the time or both, as the field's type `type` spells it.
char* writeDateTimeText(char* out, const DateTime& d, DataType type);
char* writeGuidText(char* out, const QUuid& g);
// Any value but a null, a text or a binary (which write nothing here).
char* writePlainValueText(char* out, const FieldValue& value, const FieldInfo& field);
// Two lower-case hexadecimal digits per byte: room for 2 * bytes.size().
char* writeHexText(char* out, std::string_view bytes);

} // namespace ado
