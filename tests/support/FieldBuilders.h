#pragma once

// Field descriptions for tests and benches: one builder, the attributes spelled at the call.

#include "ado/DataType.h"
#include "ado/FieldInfo.h"

#include <QString>

#include <cstdint>

namespace support {

// Updatable and accepting nulls: what a fabricated record set's fields are by default.
inline constexpr std::uint32_t NullableField =
    ado::adFldUpdatable | ado::adFldIsNullable | ado::adFldMayBeNull;

// A field of that name and type; `size` is the characters of a text field (0 for the fixed
// types).
ado::FieldInfo field(const QString& name, ado::DataType type, std::int64_t size = 0,
                     std::uint32_t attributes = NullableField);
// The same with the precision and scale of a numeric field.
ado::FieldInfo numericField(const QString& name, ado::DataType type, int precision, int scale,
                            std::uint32_t attributes = NullableField);

} // namespace support
