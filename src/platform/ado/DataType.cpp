/*
 * Answers what kind of values a DataType holds and converts between a type and its name, all from
 * one constant table. An index built at compile time from that table leads from a type's code
 * straight to its traits, while the two name functions walk the table row by row. Nothing here
 * changes at run time, so calls need no order and no locking.
 */
#include "ado/DataType.h"

#include <array>
#include <cstddef>
#include <iterator>
#include <limits>

namespace ado {

namespace {

using F = TypeFamily;
constexpr std::int64_t i64min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t i64max = std::numeric_limits<std::int64_t>::max();
// The upper bounds are kept unsigned so that this one fits beside the signed lower bounds;
// adBigInt's maximum is cast to match.
constexpr std::uint64_t u64max = std::numeric_limits<std::uint64_t>::max();

struct Entry {
    DataType type;
    const char* name;
    DataTypeTraits traits;
};

// Every DataType: its name, its family, its fixed size, and the range of an integer type.
constexpr Entry entries[] = {
    {DataType::adEmpty, "adEmpty", {F::None}},
    {DataType::adSmallInt, "adSmallInt", {F::Integer, 2, -32768, 32767}},
    {DataType::adInteger, "adInteger", {F::Integer, 4, -2147483648LL, 2147483647}},
    {DataType::adSingle, "adSingle", {F::Number, 4}},
    {DataType::adDouble, "adDouble", {F::Number, 8}},
    {DataType::adCurrency, "adCurrency", {F::Number, 8}},
    {DataType::adDate, "adDate", {F::DateTime, 16}},
    {DataType::adBSTR, "adBSTR", {F::Text}},
    {DataType::adIDispatch, "adIDispatch", {F::None}},
    {DataType::adError, "adError", {F::None}},
    {DataType::adBoolean, "adBoolean", {F::Boolean, 2}},
    {DataType::adVariant, "adVariant", {F::Variant}},
    {DataType::adIUnknown, "adIUnknown", {F::None}},
    {DataType::adDecimal, "adDecimal", {F::Number, 16}},
    {DataType::adTinyInt, "adTinyInt", {F::Integer, 1, -128, 127}},
    {DataType::adUnsignedTinyInt, "adUnsignedTinyInt", {F::Integer, 1, 0, 255}},
    {DataType::adUnsignedSmallInt, "adUnsignedSmallInt", {F::Integer, 2, 0, 65535}},
    {DataType::adUnsignedInt, "adUnsignedInt", {F::Integer, 4, 0, 4294967295u}},
    {DataType::adBigInt, "adBigInt", {F::Integer, 8, i64min, std::uint64_t(i64max)}},
    {DataType::adUnsignedBigInt, "adUnsignedBigInt", {F::Integer, 8, 0, u64max}},
    {DataType::adFileTime, "adFileTime", {F::DateTime, 16}},
    {DataType::adGUID, "adGUID", {F::Guid, 16}},
    {DataType::adBinary, "adBinary", {F::Binary}},
    {DataType::adChar, "adChar", {F::Text}},
    {DataType::adWChar, "adWChar", {F::Text}},
    {DataType::adNumeric, "adNumeric", {F::Number, 19}},
    {DataType::adUserDefined, "adUserDefined", {F::None}},
    {DataType::adDBDate, "adDBDate", {F::Date, 6}},
    {DataType::adDBTime, "adDBTime", {F::Time, 6}},
    {DataType::adDBTimeStamp, "adDBTimeStamp", {F::DateTime, 16}},
    {DataType::adChapter, "adChapter", {F::None}},
    {DataType::adPropVariant, "adPropVariant", {F::None}},
    {DataType::adVarNumeric, "adVarNumeric", {F::Number}},
    {DataType::adVarChar, "adVarChar", {F::Text}},
    {DataType::adLongVarChar, "adLongVarChar", {F::Text}},
    {DataType::adVarWChar, "adVarWChar", {F::Text}},
    {DataType::adLongVarWChar, "adLongVarWChar", {F::Text}},
    {DataType::adVarBinary, "adVarBinary", {F::Binary}},
    {DataType::adLongVarBinary, "adLongVarBinary", {F::Binary}},
};

// The entry of each code (every code is below 256), or none: read once per value converted, so
// found without a search.
constexpr std::uint8_t noEntry = 0xFF;
constexpr std::array<std::uint8_t, 256> entryOfCode = [] {
    std::array<std::uint8_t, 256> index{};
    // Zero cannot mean "none", because it is the position of adEmpty, so every slot is first
    // marked noEntry.
    index.fill(noEntry);
    // adSmallInt is the second row, so the slot of its code gets 1. A code of 256 or more would
    // fail to compile here, and positions must stay below noEntry to fit the byte.
    for (std::size_t i = 0; i < std::size(entries); ++i)
        index[std::size_t(entries[i].type)] = std::uint8_t(i);
    return index;
}();

// A named constant, since traitsOf() returns a reference that has to outlive the call.
constexpr DataTypeTraits noValues{};

} // namespace

const DataTypeTraits& traitsOf(DataType type) {
    const auto code = std::size_t(type);
    // The range check comes first because it guards the array read; a negative code, converted to
    // std::size_t, is huge and fails it too.
    if (code >= entryOfCode.size() || entryOfCode[code] == noEntry)
        return noValues;
    return entries[entryOfCode[code]].traits;
}

QString dataTypeName(DataType type) {
    // A linear search; a type that has no row gives a null QString.
    for (const Entry& e : entries)
        if (e.type == type)
            return QLatin1String(e.name);
    return {};
}

std::optional<DataType> dataTypeFromName(const QString& name) {
    // The match is exact and case-sensitive: "adInteger" is found, "adinteger" gives nullopt.
    for (const Entry& e : entries)
        if (name == QLatin1String(e.name))
            return e.type;
    return std::nullopt;
}

} // namespace ado
