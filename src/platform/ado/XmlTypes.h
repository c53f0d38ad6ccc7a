#pragma once

#include "ado/DataType.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace ado {

// How the persistence format spells a data type in s:datatype.
struct XmlTypeSpelling {
    std::string_view dtType; // dt:type
    std::string_view dbType; // rs:dbtype, empty when none is written
    bool writesScale;        // rs:scale is written for this type
    bool writesMaxLength;    // dt:maxLength is written for this type
};

// The spelling that the writer uses for a type; nothing for a type the format cannot hold.
std::optional<XmlTypeSpelling> xmlSpellingOf(DataType type);

// The byte size that the format gives a fixed-size type (int 4, currency 8, ...), or 0.
std::int64_t fixedSizeOf(DataType type);

// The type that a column declared with this dt:type / rs:dbtype holds. `isLong` and `isFixed`
// choose among the text and binary variants; `hasMaxLength` is false when dt:maxLength is
// absent. An unknown dt:type is read as unbounded text, as the format's own reader does.
DataType dataTypeFromXml(std::string_view dtType, std::string_view dbType, bool isLong,
                         bool isFixed, bool hasMaxLength, bool declaredOnDatatype);

} // namespace ado
