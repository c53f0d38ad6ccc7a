#pragma once

#include <cstdint>

namespace com {

// The business system's two-byte Boolean: True is -1, False is 0. A Boolean that a component
// returns counts as success only when it is exactly True.
using Boolean = std::int16_t;
inline constexpr Boolean True = -1;
inline constexpr Boolean False = 0;

constexpr Boolean toBoolean(bool value) {
    return value ? True : False;
}
constexpr bool isTrue(Boolean value) {
    return value == True;
}

} // namespace com
