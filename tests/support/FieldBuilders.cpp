/*
 * Builds field descriptions by plain assignment, checking no argument; the numeric builder starts
 * from the plain one.
 */
#include "FieldBuilders.h"

namespace support {

ado::FieldInfo field(const QString& name, ado::DataType type, std::int64_t size,
                     std::uint32_t attributes) {
    ado::FieldInfo f;
    f.name = name;
    f.type = type;
    f.definedSize = size;
    f.attributes = attributes;
    return f;
}

ado::FieldInfo numericField(const QString& name, ado::DataType type, int precision, int scale,
                            std::uint32_t attributes) {
    ado::FieldInfo f = field(name, type, 0, attributes);
    // Narrowed to eight bits, so a precision of 256 would be stored as 0.
    f.precision = std::uint8_t(precision);
    f.scale = std::int8_t(scale);
    return f;
}

} // namespace support
