#pragma once

#include "com/Export.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace ado {

// ADO's DataTypeEnum, with its own codes.
enum class DataType : std::uint16_t {
    adEmpty = 0,
    adSmallInt = 2,
    adInteger = 3,
    adSingle = 4,
    adDouble = 5,
    adCurrency = 6,
    adDate = 7,
    adBSTR = 8,
    adIDispatch = 9,
    adError = 10,
    adBoolean = 11,
    adVariant = 12,
    adIUnknown = 13,
    adDecimal = 14,
    adTinyInt = 16,
    adUnsignedTinyInt = 17,
    adUnsignedSmallInt = 18,
    adUnsignedInt = 19,
    adBigInt = 20,
    adUnsignedBigInt = 21,
    adFileTime = 64,
    adGUID = 72,
    adBinary = 128,
    adChar = 129,
    adWChar = 130,
    adNumeric = 131,
    adUserDefined = 132,
    adDBDate = 133,
    adDBTime = 134,
    adDBTimeStamp = 135,
    adChapter = 136,
    adPropVariant = 138,
    adVarNumeric = 139,
    adVarChar = 200,
    adLongVarChar = 201,
    adVarWChar = 202,
    adLongVarWChar = 203,
    adVarBinary = 204,
    adLongVarBinary = 205,
};

// ADO's FieldAttributeEnum flags.
enum FieldAttribute : std::uint32_t {
    adFldMayDefer = 0x2,
    adFldUpdatable = 0x4,
    adFldUnknownUpdatable = 0x8,
    adFldFixed = 0x10,
    adFldIsNullable = 0x20,
    adFldMayBeNull = 0x40,
    adFldLong = 0x80,
    adFldRowID = 0x100,
    adFldRowVersion = 0x200,
    adFldCacheDeferred = 0x1000,
    adFldIsChapter = 0x2000,
    adFldNegativeScale = 0x4000,
    adFldKeyColumn = 0x8000,
};

// What the values of a type are. Decided once, here, for the reader and writer of the persistence
// format, the conversions, the operator's input and the components' structures.
enum class TypeFamily : std::uint8_t {
    // No values of its own (adEmpty, adIDispatch, adError, adIUnknown, adUserDefined, adChapter,
    // adPropVariant, and codes that are no DataType): such a field holds the text a file gives it,
    // so that a re-save writes it again, and an assigned text as it is; any other value is refused.
    None,
    Text,    // adBSTR, adChar, adWChar, adVarChar, adLongVarChar, adVarWChar, adLongVarWChar
    Variant, // adVariant: held as the text of what it is given
    Boolean,
    Integer, // signed and unsigned, with the range below
    Number,  // adSingle, adDouble, adCurrency, adDecimal, adNumeric, adVarNumeric
    DateTime,
    Date,
    Time,
    Guid,
    Binary,
};

struct DataTypeTraits {
    TypeFamily family = TypeFamily::None;
    std::int64_t fixedSize = 0; // bytes of a fixed-size type, as the format states it; else 0
    // The values of an integer type: minimum..maximum (0..0 for the other families).
    std::int64_t minimum = 0;
    std::uint64_t maximum = 0;

    bool isInteger() const { return family == TypeFamily::Integer; }
    bool isUnsigned() const { return isInteger() && minimum == 0; }
    // Values held as text: texts, adVariant, and the types without values of their own.
    bool holdsText() const {
        return family == TypeFamily::Text || family == TypeFamily::Variant ||
               family == TypeFamily::None;
    }
    // Values converted as text: a text type or adVariant.
    bool convertsAsText() const {
        return family == TypeFamily::Text || family == TypeFamily::Variant;
    }
};

// The traits of a type; those of TypeFamily::None for a code that is not a DataType.
PLATFORM_EXPORT const DataTypeTraits& traitsOf(DataType type);

// "adInteger", "adVarWChar", ...; an empty text for a code that is not a DataType.
PLATFORM_EXPORT QString dataTypeName(DataType type);
PLATFORM_EXPORT std::optional<DataType> dataTypeFromName(const QString& name);

} // namespace ado
