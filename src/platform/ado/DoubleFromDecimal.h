#pragma once

// The double nearest a decimal text of the form the writer writes, computed in integers.
//
// [-]I.F of 3 to 19 characters after the sign, the point among the first eight, is the integer D
// of its digits (at most 18 of them) times 10^-q, q the digits after the point. Its digits are
// checked and joined eight bytes at a time, the point taken out of the first eight. Then:
// - D below 2^53 and q at most 22: one division of two doubles that hold D and 10^q exactly,
//   which IEEE arithmetic rounds correctly.
// - Otherwise D / 5^q * 2^-q. A 128-bit truncation R of 2^k / 5^q (k making it 128 bits long) is
//   kept for each q. The 192-bit product of D (its top bit made bit 63) by R falls short of the
//   exact D * 2^k / 5^q by less than 2^64 and by more than 0. Unless the product's bits from 64
//   up to the rounding bit are all ones (a carry from below could reach the rounding bit: exact
//   halfway points always look so), the rounding bit of the product is that of the exact value
//   and something lies beyond it, so that the value rounds up exactly when that bit is set.
//   Otherwise D shifted left is divided by 5^q, and the remainder tells whether anything lies
//   beyond the quotient's bits.
// Either way the result is the double nearest the text, ties to even, as std::from_chars gives
// it, bit for bit. Every other text is left to from_chars.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ado {

namespace decimal_double {

using u128 = unsigned __int128;

// Powers of ten up to 10^largestPower after a point.
inline constexpr int largestPower = 18;

inline constexpr std::array<std::uint64_t, largestPower + 1> powersOfFive = [] {
    std::array<std::uint64_t, largestPower + 1> powers{};
    std::uint64_t p = 1;
    for (auto& power : powers) {
        power = p;
        p *= 5;
    }
    return powers;
}();

inline constexpr int bitsOf(std::uint64_t v) {
    return 64 - std::countl_zero(v);
}

// floor(2^(127 + bits of 5^q) / 5^q), in [2^127, 2^128), by long division.
inline constexpr std::array<u128, largestPower + 1> reciprocalsOfFive = [] {
    std::array<u128, largestPower + 1> reciprocals{};
    for (std::size_t q = 0; q <= std::size_t(largestPower); ++q) {
        const std::uint64_t divisor = powersOfFive[q];
        u128 quotient = 0;
        std::uint64_t rest = 1; // 2^0
        for (int i = 0; i < 127 + bitsOf(divisor); ++i) {
            rest <<= 1; // below 2 * divisor < 2^64
            quotient <<= 1;
            if (rest >= divisor) {
                rest -= divisor;
                quotient |= 1;
            }
        }
        reciprocals[q] = quotient;
    }
    return reciprocals;
}();

// 10^0 to 10^22, every one exact in a double.
inline constexpr std::array<double, 23> exactPowersOfTen = [] {
    std::array<double, 23> powers{};
    double p = 1;
    for (auto& power : powers) {
        power = p;
        p *= 10;
    }
    return powers;
}();

inline constexpr std::array<std::uint64_t, 9> powersOfTen = [] {
    std::array<std::uint64_t, 9> powers{};
    std::uint64_t p = 1;
    for (auto& power : powers) {
        power = p;
        p *= 10;
    }
    return powers;
}();

// Eight bytes as a word, the first in its lowest byte.
inline std::uint64_t wordAt(const char* p) {
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    if constexpr (std::endian::native == std::endian::big)
        x = __builtin_bswap64(x);
    return x;
}

inline constexpr std::uint64_t highHalves = 0xF0F0F0F0F0F0F0F0u;
inline constexpr std::uint64_t lowHalves = 0x0F0F0F0F0F0F0F0Fu;

// Bits in the high halves of the bytes that are not digits ('0' to '9'), and only there.
inline std::uint64_t nonDigits(std::uint64_t x) {
    return ((x & highHalves) ^ 0x3030303030303030u) |
           (((x & lowHalves) + 0x0606060606060606u) & highHalves);
}

// The number that eight digits spell, the first in the lowest byte.
inline std::uint64_t eightDigits(std::uint64_t x) {
    std::uint64_t v = x & lowHalves;
    v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFu;
    v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFu;
    return (v * 10000 + (v >> 32)) & 0xFFFFFFFFu;
}

// The double of `v` * 2^`exponent` rounded to 53 bits (ties to even), where `beyond` says that
// the exact value is a little more than that (never with 53 bits or fewer); false when the
// result would not be a normal double.
inline bool roundToDouble(std::uint64_t v, int exponent, bool beyond, bool negative, double& out) {
    const int length = bitsOf(v);
    std::uint64_t mantissa;
    if (length <= 53) {
        mantissa = v << (53 - length);
        exponent -= 53 - length;
    } else {
        const int shift = length - 53;
        mantissa = v >> shift;
        const std::uint64_t rest = v & ((std::uint64_t(1) << shift) - 1);
        const std::uint64_t half = std::uint64_t(1) << (shift - 1);
        if (rest > half || (rest == half && (beyond || (mantissa & 1) != 0)))
            ++mantissa;
        exponent += shift;
        if (mantissa == std::uint64_t(1) << 53) {
            mantissa >>= 1;
            ++exponent;
        }
    }
    // mantissa * 2^exponent with 2^52 <= mantissa < 2^53.
    const int biased = exponent + 52 + 1023;
    if (biased < 1 || biased > 2046)
        return false;
    const std::uint64_t bits = (negative ? std::uint64_t(1) << 63 : 0) |
                               std::uint64_t(biased) << 52 |
                               (mantissa & ((std::uint64_t(1) << 52) - 1));
    out = std::bit_cast<double>(bits);
    return true;
}

// The double nearest d * 10^-q, d > 0, q <= largestPower.
inline bool scaleDown(std::uint64_t d, int q, bool negative, double& out) {
    if (d <= std::uint64_t(1) << 53 && q <= 22) {
        const double v = double(d) / exactPowersOfTen[std::size_t(q)];
        out = negative ? -v : v;
        return true;
    }
    const std::uint64_t divisor = powersOfFive[std::size_t(q)];
    const int lead = std::countl_zero(d);
    const std::uint64_t top = d << lead;
    const u128 reciprocal = reciprocalsOfFive[std::size_t(q)];
    const u128 low = u128(top) * std::uint64_t(reciprocal);
    const u128 high = u128(top) * std::uint64_t(reciprocal >> 64);
    // Bits 64 to 191 of the product, at least 2^126: its top 64 and the 64 below.
    const u128 product = high + (low >> 64);
    const auto upper = std::uint64_t(product >> 64);
    const auto lower = std::uint64_t(product);
    const int full = int(upper >> 63); // 1 when bit 191 is set, else bit 190 is
    const int rounding = 9 + full;     // in `upper`: the bit below the 53 kept
    const std::uint64_t below = (std::uint64_t(1) << rounding) - 1;
    if (lower != ~std::uint64_t(0) || (upper & below) != below) {
        // value = upper * 2^(128 - lead - (127 + bits of 5^q) - q), a little more.
        std::uint64_t mantissa = (upper >> (rounding + 1)) + ((upper >> rounding) & 1);
        int exponent = 128 + rounding + 1 - lead - (127 + bitsOf(divisor)) - q;
        if (mantissa == std::uint64_t(1) << 53) {
            mantissa >>= 1;
            ++exponent;
        }
        // mantissa * 2^exponent, 2^52 <= mantissa < 2^53, a normal double for q <= 18.
        const std::uint64_t bits = (negative ? std::uint64_t(1) << 63 : 0) |
                                   std::uint64_t(exponent + 52 + 1023) << 52 |
                                   (mantissa & ((std::uint64_t(1) << 52) - 1));
        out = std::bit_cast<double>(bits);
        return true;
    }
    // d shifted so that the quotient has 63 or 64 bits: below 2^(63 + bits of the divisor).
    const int shift = 63 + bitsOf(divisor) - (64 - lead);
    const u128 dividend = u128(d) << shift;
    const auto quotient = std::uint64_t(dividend / divisor);
    const bool beyond = dividend - u128(quotient) * divisor != 0;
    return roundToDouble(quotient, -q - shift, beyond, negative, out);
}

// doubleFromPlainDecimal() for 3 to 8 characters after the sign at `t`: at most seven digits,
// always one exact division.
inline bool shortPlainDecimal(const char* t, const char* end, bool negative, double& out) {
    const std::size_t length = std::size_t(end - t);
    if constexpr (std::endian::native != std::endian::little)
        return false;
    if (length < 3 || length > 8)
        return false;
    // The bytes, the first in the lowest, zeros past the end (from two loads that overlap).
    std::uint64_t first;
    if (length >= 4) {
        std::uint32_t low, high;
        std::memcpy(&low, t, 4);
        std::memcpy(&high, end - 4, 4);
        first = low | std::uint64_t(high) << (8 * (length - 4));
    } else {
        first = std::uint64_t(static_cast<unsigned char>(t[0])) |
                std::uint64_t(static_cast<unsigned char>(t[1])) << 8 |
                std::uint64_t(static_cast<unsigned char>(t[2])) << 16;
    }
    const std::uint64_t points = first ^ 0x2E2E2E2E2E2E2E2Eu; // zero where a '.' is
    const std::uint64_t pointFlags = (points - 0x0101010101010101u) & ~points & 0x8080808080808080u;
    if (pointFlags == 0)
        return false;
    const int point = std::countr_zero(pointFlags) / 8;
    if (point == 0 || std::size_t(point) + 2 > length)
        return false;
    const std::uint64_t before = (std::uint64_t(1) << (8 * point)) - 1;
    const std::uint64_t after = ~(before | std::uint64_t(0xFF) << (8 * point));
    // The digits in bytes 1 to length - 1, zeros above.
    const std::uint64_t joined = (first & before) << 8 | (first & after);
    const std::uint64_t used =
        length == 8 ? ~std::uint64_t(0xFF)
                    : ((std::uint64_t(1) << (8 * length)) - 1) & ~std::uint64_t(0xFF);
    if ((nonDigits(joined) & used) != 0)
        return false;
    const std::uint64_t d = eightDigits(joined << (8 * (8 - length)));
    const double v = double(d) / exactPowersOfTen[length - 1 - std::size_t(point)];
    out = negative ? -v : v;
    return true;
}

} // namespace decimal_double

// Reads [-]I.F, 3 to 19 characters after the sign with the point among the first eight and
// digits on both sides, as the double nearest its value (ties to even). False for every other
// text, `out` untouched: std::from_chars then gives the answer (the same one for the texts read
// here).
inline bool doubleFromPlainDecimal(const char* begin, const char* end, double& out) {
    using namespace decimal_double;
    const bool negative = begin != end && *begin == '-';
    const char* const t = begin + (negative ? 1 : 0);
    const std::size_t length = std::size_t(end - t);
    if (length < 9)
        return shortPlainDecimal(t, end, negative, out);
    if (length > 19)
        return false;
    // The first eight bytes with the point taken out: seven digits in bytes 1 to 7.
    const std::uint64_t first = wordAt(t);
    const std::uint64_t points = first ^ 0x2E2E2E2E2E2E2E2Eu; // zero where a '.' is
    const std::uint64_t pointFlags = (points - 0x0101010101010101u) & ~points & 0x8080808080808080u;
    if (pointFlags == 0)
        return false;
    const int point = std::countr_zero(pointFlags) / 8; // the first '.'
    if (point == 0)
        return false;
    const std::uint64_t before = (std::uint64_t(1) << (8 * point)) - 1;
    const std::uint64_t after = ~(before | std::uint64_t(0xFF) << (8 * point));
    const std::uint64_t joined = (first & before) << 8 | (first & after);
    // Bytes 1 to 7 must be digits; byte 0 is the zero put in front.
    std::uint64_t wrong = nonDigits(joined) & ~std::uint64_t(0xF0);
    std::uint64_t d = eightDigits(joined | 0x30);
    const std::size_t rest = length - 8;
    if (rest <= 8) {
        // The last `rest` bytes, as the top bytes of a word of leading zeros.
        const std::uint64_t tail = wordAt(end - 8);
        const std::uint64_t keep =
            rest == 8 ? ~std::uint64_t(0) : ~((std::uint64_t(1) << (8 * (8 - rest))) - 1);
        wrong |= nonDigits((tail & keep) | (0x3030303030303030u & ~keep));
        d = d * powersOfTen[rest] + eightDigits((tail & keep) | (0x3030303030303030u & ~keep));
    } else {
        const std::uint64_t middle = wordAt(t + 8);
        const std::size_t last = rest - 8; // 1 to 3
        const std::uint64_t tail = wordAt(end - 8);
        const std::uint64_t keep = ~((std::uint64_t(1) << (8 * (8 - last))) - 1);
        const std::uint64_t tailDigits = (tail & keep) | (0x3030303030303030u & ~keep);
        wrong |= nonDigits(middle) | nonDigits(tailDigits);
        d = (d * 100000000 + eightDigits(middle)) * powersOfTen[last] + eightDigits(tailDigits);
    }
    if (wrong != 0)
        return false;
    const int q = int(length) - 1 - point;
    if (d == 0) {
        out = negative ? -0.0 : 0.0;
        return true;
    }
    return scaleDown(d, q, negative, out);
}

} // namespace ado
