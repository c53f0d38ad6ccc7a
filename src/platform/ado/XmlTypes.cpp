/*
 * Translates between data types and the names that the persistence format gives them, one function
 * for each direction and neither holding any state. The two are not exact inverses. Writing folds
 * several types into one spelling, and reading tells them apart again by the flags isLong, isFixed
 * and hasMaxLength. Reading also takes spellings that writing does not produce, and turns an
 * unknown one into a text type instead of failing. A change to a spelling on one side has to be
 * matched on the other, or saved data comes back with another type.
 */
#include "ado/XmlTypes.h"

namespace ado {

// The views in the result point at string literals, so they stay valid however long the caller
// keeps them.
std::optional<XmlTypeSpelling> xmlSpellingOf(DataType type) {
    switch (type) {
    case DataType::adTinyInt:
        return XmlTypeSpelling{"i1", "", false, true};
    case DataType::adUnsignedTinyInt:
        return XmlTypeSpelling{"ui1", "", false, true};
    case DataType::adSmallInt:
        return XmlTypeSpelling{"i2", "", false, true};
    case DataType::adUnsignedSmallInt:
        return XmlTypeSpelling{"ui2", "", false, true};
    case DataType::adInteger:
        return XmlTypeSpelling{"int", "", false, true};
    case DataType::adUnsignedInt:
        return XmlTypeSpelling{"ui4", "", false, true};
    case DataType::adBigInt:
        return XmlTypeSpelling{"i8", "", false, true};
    case DataType::adUnsignedBigInt:
        return XmlTypeSpelling{"ui8", "", false, true};
    case DataType::adSingle:
        return XmlTypeSpelling{"r4", "", false, true};
    case DataType::adDouble:
        return XmlTypeSpelling{"float", "", false, true};
    case DataType::adCurrency:
        return XmlTypeSpelling{"number", "currency", false, true};
    case DataType::adDecimal:
        return XmlTypeSpelling{"number", "decimal", true, true};
    case DataType::adNumeric:
        return XmlTypeSpelling{"number", "numeric", true, true};
    case DataType::adVarNumeric:
        return XmlTypeSpelling{"number", "varnumeric", true, true};
    case DataType::adBoolean:
        return XmlTypeSpelling{"boolean", "", false, true};
    case DataType::adDate:
        return XmlTypeSpelling{"dateTime", "variantdate", false, true};
    case DataType::adDBDate:
        return XmlTypeSpelling{"date", "", false, true};
    case DataType::adDBTime:
        return XmlTypeSpelling{"time", "", false, true};
    case DataType::adDBTimeStamp:
        return XmlTypeSpelling{"dateTime", "timestamp", true, true};
    case DataType::adFileTime:
        return XmlTypeSpelling{"dateTime", "filetime", false, true};
    case DataType::adGUID:
        return XmlTypeSpelling{"uuid", "", false, true};
    // The four wide text types share one spelling. On reading, the flags choose adWChar,
    // adVarWChar or adLongVarWChar, and a column written as adBSTR comes back as one of these.
    case DataType::adBSTR:
    case DataType::adWChar:
    case DataType::adVarWChar:
    case DataType::adLongVarWChar:
        return XmlTypeSpelling{"string", "", false, true};
    case DataType::adChar:
    case DataType::adVarChar:
    case DataType::adLongVarChar:
        return XmlTypeSpelling{"string", "str", false, true};
    case DataType::adBinary:
    case DataType::adVarBinary:
    case DataType::adLongVarBinary:
        return XmlTypeSpelling{"bin.hex", "", false, true};
    case DataType::adVariant:
        // A variant is told from a plain string by its missing size. With a dt:maxLength,
        // dataTypeFromXml would take it for adWChar or adVarWChar.
        return XmlTypeSpelling{"string", "", false, false};
    default:
        return std::nullopt;
    }
}

std::int64_t fixedSizeOf(DataType type) {
    return traitsOf(type).fixedSize;
}

// The dt name is compared first, exactly and with case; db only refines number, dateTime and the
// text fallback. The flags matter for bin.hex and text alone, so an int column ignores them.
DataType dataTypeFromXml(std::string_view dt, std::string_view db, bool isLong, bool isFixed,
                         bool hasMaxLength, bool declaredOnDatatype) {
    if (dt == "i1")
        return DataType::adTinyInt;
    if (dt == "ui1")
        return DataType::adUnsignedTinyInt;
    if (dt == "i2")
        return DataType::adSmallInt;
    if (dt == "ui2")
        return DataType::adUnsignedSmallInt;
    if (dt == "int" || dt == "i4" || dt == "integer")
        return DataType::adInteger;
    if (dt == "ui4")
        return DataType::adUnsignedInt;
    if (dt == "i8")
        return DataType::adBigInt;
    if (dt == "ui8")
        return DataType::adUnsignedBigInt;
    if (dt == "r4")
        return DataType::adSingle;
    if (dt == "float" || dt == "r8")
        return DataType::adDouble;
    if (dt == "boolean")
        return DataType::adBoolean;
    if (dt == "uuid")
        return DataType::adGUID;
    if (dt == "currency")
        return DataType::adCurrency;
    if (dt == "decimal")
        return DataType::adDecimal;
    // With number, any db that is not one of the three below, an empty one included, gives
    // adVarNumeric. That is also how the written "varnumeric" gets back to its type.
    if (dt == "number") {
        if (db == "currency")
            return DataType::adCurrency;
        if (db == "decimal")
            return DataType::adDecimal;
        if (db == "numeric")
            return DataType::adNumeric;
        return DataType::adVarNumeric;
    }
    // The written "timestamp" has no test of its own: it falls through to the last return, as does
    // a dateTime without a db.
    if (dt == "dateTime") {
        if (db == "variantdate")
            return DataType::adDate;
        if (db == "filetime")
            return DataType::adFileTime;
        if (db == "date" || db == "dbdate")
            return DataType::adDBDate;
        if (db == "time" || db == "dbtime")
            return DataType::adDBTime;
        return DataType::adDBTimeStamp;
    }
    if (dt == "date")
        return DataType::adDBDate;
    if (dt == "time")
        return DataType::adDBTime;
    // Without a maximum length the size counts as unbounded, so the long type wins even when
    // isFixed is set. With a length and isFixed the result is adBinary, with a length alone
    // adVarBinary.
    if (dt == "bin.hex") {
        if (isLong || !hasMaxLength)
            return DataType::adLongVarBinary;
        return isFixed ? DataType::adBinary : DataType::adVarBinary;
    }
    if (dt == "variant")
        return DataType::adVariant;
    // Any other spelling (bin.base64, dateTime.tz, fixed.14.4, ...) holds its text as it stands.
    {
        const bool ansi = db == "str";
        // A text declared in s:datatype without a size holds a variant's text.
        if (dt == "string" && declaredOnDatatype && !hasMaxLength && !isLong && !ansi)
            return DataType::adVariant;
        // The same order as for bin.hex: long or unbounded first, then fixed, then variable. For
        // example "string" with db "str", a length and no flags gives adVarChar.
        if (isLong || !hasMaxLength)
            return ansi ? DataType::adLongVarChar : DataType::adLongVarWChar;
        if (isFixed)
            return ansi ? DataType::adChar : DataType::adWChar;
        return ansi ? DataType::adVarChar : DataType::adVarWChar;
    }
}

} // namespace ado
