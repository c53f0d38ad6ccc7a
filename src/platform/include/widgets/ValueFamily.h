#pragma once

#include "ado/DataType.h"

namespace widgets {

// The kinds of value that the operator reads and types, each with its own written forms.
enum class Family { Text, Boolean, Integer, Number, DateTime, Date, Time, Guid, Binary, Other };

// The operator's family of a type, from the record set's own table of types; adVariant and the
// types without values of their own are written as texts but are no family of their own here.
inline Family familyOf(ado::DataType type) {
    using ado::TypeFamily;
    switch (ado::traitsOf(type).family) {
    case TypeFamily::Text:
        return Family::Text;
    case TypeFamily::Boolean:
        return Family::Boolean;
    case TypeFamily::Integer:
        return Family::Integer;
    case TypeFamily::Number:
        return Family::Number;
    case TypeFamily::DateTime:
        return Family::DateTime;
    case TypeFamily::Date:
        return Family::Date;
    case TypeFamily::Time:
        return Family::Time;
    case TypeFamily::Guid:
        return Family::Guid;
    case TypeFamily::Binary:
        return Family::Binary;
    case TypeFamily::Variant:
    case TypeFamily::None:
        break;
    }
    return Family::Other;
}

} // namespace widgets
