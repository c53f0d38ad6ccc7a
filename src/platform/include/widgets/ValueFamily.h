#pragma once

#include "ado/DataType.h"

namespace widgets {

// The kinds of value that the operator reads and types, each with its own written forms.
enum class Family { Text, Boolean, Integer, Number, DateTime, Date, Time, Guid, Binary, Other };

inline Family familyOf(ado::DataType type) {
    using ado::DataType;
    switch (type) {
    case DataType::adBSTR:
    case DataType::adChar:
    case DataType::adWChar:
    case DataType::adVarChar:
    case DataType::adLongVarChar:
    case DataType::adVarWChar:
    case DataType::adLongVarWChar:
        return Family::Text;
    case DataType::adBoolean:
        return Family::Boolean;
    case DataType::adTinyInt:
    case DataType::adSmallInt:
    case DataType::adInteger:
    case DataType::adBigInt:
    case DataType::adUnsignedTinyInt:
    case DataType::adUnsignedSmallInt:
    case DataType::adUnsignedInt:
    case DataType::adUnsignedBigInt:
        return Family::Integer;
    case DataType::adSingle:
    case DataType::adDouble:
    case DataType::adCurrency:
    case DataType::adDecimal:
    case DataType::adNumeric:
    case DataType::adVarNumeric:
        return Family::Number;
    case DataType::adDate:
    case DataType::adDBTimeStamp:
    case DataType::adFileTime:
        return Family::DateTime;
    case DataType::adDBDate:
        return Family::Date;
    case DataType::adDBTime:
        return Family::Time;
    case DataType::adGUID:
        return Family::Guid;
    case DataType::adBinary:
    case DataType::adVarBinary:
    case DataType::adLongVarBinary:
        return Family::Binary;
    default:
        return Family::Other;
    }
}

} // namespace widgets
