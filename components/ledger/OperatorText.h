#pragma once

#include <QString>

namespace ledger {

// At most this many characters of a value that the operator typed go into a message, so that a
// long value cannot push the reason out of the result's 255 characters.
inline constexpr qsizetype quotedValueLength = 40;

// The operator's value as a message quotes it: whole when short, else its first characters and
// an ellipsis.
inline QString excerpt(const QString& value) {
    if (value.size() <= quotedValueLength)
        return value;
    return value.left(quotedValueLength) + QChar(0x2026);
}

} // namespace ledger
