#pragma once

#include "ado/FieldValue.h"

// Exact decimal arithmetic shared by the parsing and the writing of value texts.
namespace ado::decimal {

using u128 = unsigned __int128;

inline u128 pow10u(int n) {
    u128 r = 1;
    while (n-- > 0)
        r *= 10;
    return r;
}

inline u128 magnitude(const Decimal& d) {
    return d.mantissa < 0 ? u128(-(d.mantissa + 1)) + 1 : u128(d.mantissa);
}

// Rescales to `scale` digits, rounding half to even when digits are dropped. Returns false when
// the result would need more than 38 digits.
inline bool rescale(Decimal& d, int scale) {
    u128 m = magnitude(d);
    int s = d.scale;
    const u128 limit = pow10u(38);
    while (s < scale) {
        if (m >= limit / 10)
            return false;
        m *= 10;
        ++s;
    }
    if (s > scale) {
        // Half to even over every dropped digit.
        if (s - scale > 38) {
            m = 0;
        } else {
            const u128 divisor = pow10u(s - scale);
            const u128 q = m / divisor;
            const u128 rem = m % divisor;
            const u128 half = divisor / 2;
            m = q + ((rem > half || (rem == half && (q & 1) != 0)) ? 1 : 0);
        }
    }
    if (m >= limit)
        return false;
    d.mantissa = d.negative ? -static_cast<__int128>(m) : static_cast<__int128>(m);
    d.scale = std::uint8_t(scale);
    return true;
}

} // namespace ado::decimal
