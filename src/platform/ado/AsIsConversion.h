#pragma once

#include "ado/FieldInfo.h"
#include "ado/FieldValue.h"

#include <cstdint>
#include <string_view>

namespace ado {

// Whether convertToField gives a value back unchanged for the field, told without converting
// it, so that a row copy can keep a whole column as it is held. Both are sure when they say
// true; false only means that the value is to be converted (it may still come back the same).
//
// A text of these well-formed UTF-8 bytes: a text type that it fits without padding, or a type
// without values of its own.
bool keepsTextAsIs(std::string_view utf8, const FieldInfo& field);
// A value of any kind: null; a text as above; a Boolean, integer, double, currency, date or GUID
// already of the kind, range and form that the field's type stores.
bool keepsValueAsIs(const FieldValue& value, const FieldInfo& field);
// The same for a value as a typed column holds it: an integer, double or currency by its Kind and
// its eight bytes, a date and time as it is.
bool keepsWordAsIs(FieldValue::Kind kind, std::uint64_t bits, const FieldInfo& field);
bool keepsDateTimeAsIs(const DateTime& value, const FieldInfo& field);

// The same rules worked out once for a field, for the many values of a column.
//
// Texts: one of at most this many bytes is kept whatever its bytes (-1: none is known so);
// keepsTextAsIs tells for a longer one.
std::int64_t textBytesKeptUnseen(const FieldInfo& field);
// Integers, doubles and currency by their Kind and eight bytes, as keepsWordAsIs.
struct WordAsIs {
    bool signedIntegers = false;
    bool unsignedIntegers = false;
    bool doubles = false;
    bool currency = false;
    std::int64_t minimum = 0;
    std::uint64_t maximum = 0;

    bool keeps(FieldValue::Kind kind, std::uint64_t bits) const {
        switch (kind) {
        case FieldValue::Kind::Integer: {
            const auto v = std::int64_t(bits);
            return signedIntegers && v >= minimum && (v < 0 || std::uint64_t(v) <= maximum);
        }
        case FieldValue::Kind::Unsigned:
            return unsignedIntegers && bits <= maximum;
        case FieldValue::Kind::Double:
            return doubles;
        case FieldValue::Kind::Currency:
            return currency;
        default:
            return false;
        }
    }
};
WordAsIs wordAsIsFor(const FieldInfo& field);

} // namespace ado
