// Parsing of the persistence format's value texts.
#include "ado/ValueText.h"

#include "ado/DoubleFromDecimal.h"
#include "ado/FieldDescription.h"
#include "ado/XmlDecimal.h"
#include "ado/XmlValueText.h"
#include "com/ComError.h"

#include <QUuid>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ado {

namespace {

using decimal::magnitude;
using decimal::rescale;
using decimal::u128;

inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

using decimal_double::wordAt; // eight bytes of the input as a word, the first lowest

// The eight bytes from `p` on in [begin, end), zeros past `end`.
inline std::uint64_t eightBytesAt(const char* p, const char* begin, const char* end) {
    // `p` may equal `end` but not lie past it, since the difference is taken as unsigned.
    const std::size_t left = std::size_t(end - p);
    if (left >= 8)
        return wordAt(p);
    if (left == 0)
        return 0;
    // Reads the last eight bytes of the range instead of running past `end`. With 3 bytes left the
    // word starts 5 bytes before `p`, and the shift by 40 bits leaves those 3 lowest with zeros
    // above. `left` is 1 to 7 here, so the shift stays below 64.
    if (end - begin >= 8)
        return wordAt(end - 8) >> (8 * (8 - left)); // the bytes before `p` shifted out
    // The whole range is shorter than eight bytes, so no full word can be loaded from it and the
    // bytes are gathered singly.
    std::uint64_t x = 0;
    for (std::size_t i = 0; i < left; ++i)
        x |= std::uint64_t(static_cast<unsigned char>(p[i])) << (8 * i);
    return x;
}

// Working on the halves separately keeps sums inside their byte: a low half is at most 15, and 15
// + 6 = 21 carries only into its own high half.
constexpr std::uint64_t highHalves = 0xF0F0F0F0F0F0F0F0u;
constexpr std::uint64_t lowHalves = 0x0F0F0F0F0F0F0F0Fu;

// A byte of the word is a digit when its high half is 3 and its low half at most 9: the result
// has bits in the high halves of the bytes that are not digits, and only there.
inline std::uint64_t nonDigits(std::uint64_t x) {
    // The first part is zero for high half 3. The second adds 6 to the low half, which reaches 16
    // from 10 on: '9' gives 15 and no bit, ':' (0x3A) gives 16 and sets one.
    return ((x & highHalves) ^ 0x3030303030303030u) |
           (((x & lowHalves) + 0x0606060606060606u) & highHalves);
}

// Every byte i of the result is 10 * (byte i) + (byte i + 1) of the digits' values in x.
inline std::uint64_t digitPairs(std::uint64_t x) {
    const std::uint64_t v = x & lowHalves;
    // No byte overflows into the next, even where x holds a separator: the largest sum is 15 * 10
    // + 15 = 165. Bytes whose pair includes a separator hold meaningless values that the caller
    // must not read.
    return v * 10 + (v >> 8);
}

inline unsigned byteOf(std::uint64_t x, int i) {
    return unsigned(x >> (8 * i)) & 0xFF;
}

// The digits at `p` in [begin, end), up to eight of them, appended to `value`; returns how many
// there were.
inline int appendDigits(const char* p, const char* begin, const char* end, std::uint64_t& value) {
    static constexpr std::uint64_t powersOfTen[9] = {1,      10,      100,      1000,     10000,
                                                     100000, 1000000, 10000000, 100000000};
    // The zeros that stand in for bytes past `end` are not digits, so the count stops at the end
    // of the text by itself.
    const std::uint64_t x = eightBytesAt(p, begin, end);
    const std::uint64_t wrong = nonDigits(x);
    // Gathers the four possible bits of each high half into the top bit of its byte. The lowest
    // flag then sits at bit 8 * i + 7 for the first non-digit i, and dividing its position by 8
    // gives i.
    const std::uint64_t flags =
        (wrong | wrong << 1 | wrong << 2 | wrong << 3) & 0x8080808080808080u;
    const int count = flags == 0 ? 8 : std::countr_zero(flags) / 8;
    // This return also keeps the shift below from being one by 64 bits, which C++ leaves
    // undefined.
    if (count == 0)
        return 0;
    // The first digit moved to the highest byte, zeros (leading zeros) below; then pairs of
    // bytes, of 16-bit and of 32-bit lanes joined.
    std::uint64_t v = (x & lowHalves) << (8 * (8 - count));
    // For "123" the digits now sit in bytes 5 to 7. This step leaves 1 and 23 in the upper two
    // 16-bit lanes, the next joins them to 123 in the upper 32-bit lane, and the last brings that
    // down as the result.
    v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFu;
    v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFu;
    v = (v * 10000 + (v >> 32)) & 0xFFFFFFFFu;
    // Makes room for the new digits, so that a second call goes on with the same number. Overflow
    // is not checked: the caller bounds the total number of digits.
    value = value * powersOfTen[count] + v;
    return count;
}

std::string_view trimSpaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Plain integer text: optional sign, digits. Out of the range of 64 bits is a failure.
bool parseSigned(std::string_view s, std::int64_t& out) {
    // The form the writer writes, [-]digits, up to 18 of them: read without the library.
    if (const std::size_t n = s.size(); n > 0 && n <= 19) {
        // Only '-' is taken on this path. A '+' or a space fails the digit test below and leaves
        // the text to the general path.
        const bool negative = s[0] == '-';
        const std::size_t first = negative ? 1 : 0;
        std::uint64_t v = 0;
        std::size_t i = first;
        for (; i < n; ++i) {
            // Characters below '0' wrap round to large unsigned numbers, so the single test
            // against 9 refuses both sides. Nineteen digits, the most this loop can see, still fit
            // in 64 unsigned bits.
            const unsigned digit = unsigned(static_cast<unsigned char>(s[i])) - unsigned('0');
            if (digit > 9)
                break;
            v = v * 10 + digit;
        }
        // Eighteen digits are always within the signed range. A nineteen-digit number may not be,
        // so it goes to from_chars, which detects overflow. The test n > first keeps a lone "-"
        // from being read as 0.
        if (i == n && n > first && n - first <= 18) {
            out = negative ? -std::int64_t(v) : std::int64_t(v);
            return true;
        }
    }
    s = trimSpaces(s);
    // from_chars does not accept a leading '+', so it is taken off first.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty() || s.front() == '+')
        return false;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // Both tests are needed: from_chars stops without an error at the first character it cannot
    // use, so "12a" would otherwise pass as 12.
    return ec == std::errc() && ptr == s.data() + s.size();
}

// Like parseSigned, without the short path. The first character must be a digit, so a minus sign
// is refused even before a zero.
bool parseUnsigned(std::string_view s, std::uint64_t& out) {
    s = trimSpaces(s);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty() || !isDigit(s.front()))
        return false;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && ptr == s.data() + s.size();
}

// An exact decimal text: [sign] digits [. digits] [E [sign] digits]. Up to 38 significant
// digits; the scale is that of the text (after applying the exponent), at most 255.
bool parseDecimalText(std::string_view s, Decimal& out) {
    s = trimSpaces(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    u128 mantissa = 0;
    int digits = 0;
    int scale = 0;
    bool any = false;
    bool point = false;
    std::size_t i = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (isDigit(c)) {
            any = true;
            // Leading zeros do not count towards the 38 digits, but those after the point still
            // raise the scale: "0.05" gives mantissa 5 and scale 2. Zeros after the first other
            // digit are kept, so "1.50" gives 150 and scale 2.
            if (mantissa == 0 && c == '0') {
                if (point)
                    ++scale;
                continue;
            }
            // The limit also protects the arithmetic: a number of 38 digits is below 2^127, so it
            // fits the signed 128-bit mantissa.
            if (++digits > 38)
                return false;
            mantissa = mantissa * 10 + u128(c - '0');
            if (point)
                ++scale;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // Refuses texts without a digit, such as an empty one, a lone sign or a lone point; "5." and
    // ".5" both pass.
    if (!any)
        return false;
    if (i < s.size()) {
        if (s[i] != 'e' && s[i] != 'E')
            return false;
        std::int64_t exponent = 0;
        // parseSigned refuses an empty exponent, as in "1E". The bound of 38 on either side is
        // checked before the value is narrowed to int.
        if (!parseSigned(s.substr(i + 1), exponent) || exponent > 38 || exponent < -38)
            return false;
        scale -= int(exponent);
        // A decimal has no negative scale, so the missing zeros go into the mantissa: "12E3"
        // starts at scale -3 and ends as 12000 with scale 0. Each added zero counts as a digit,
        // which holds the mantissa to its limit.
        while (scale < 0) {
            if (++digits > 38)
                return false;
            mantissa *= 10;
            ++scale;
        }
    }
    // The scale is stored in eight bits, and a larger one would wrap round.
    if (scale > 255)
        return false;
    out.mantissa = negative ? -static_cast<__int128>(mantissa) : static_cast<__int128>(mantissa);
    out.scale = std::uint8_t(scale);
    // The sign is kept apart from the mantissa as well, because a mantissa of zero cannot show the
    // minus of "-0".
    out.negative = negative;
    return true;
}

// The result is a count of ten-thousandths. A short path reads the common form; what it does not
// recognise, such as a '+', an exponent or more than four decimals, falls through to
// parseDecimalText, so leaving the short path is not yet a refusal.
bool parseCurrency(std::string_view s, Currency& out) {
    // The form the format writes, [-]digits[.up to 4 digits] (up to 14 before the point),
    // without 128-bit arithmetic.
    if (!s.empty() && s.size() <= 20) {
        const char* const begin = s.data();
        const char* const end = begin + s.size();
        const bool negative = *begin == '-';
        const char* p = begin + (negative ? 1 : 0);
        std::uint64_t whole = 0;
        int digits = appendDigits(p, begin, end, whole);
        // A second word is read only when the first was all digits and another one follows. At
        // most 16 digits are gathered, which fit `whole` without overflow.
        if (digits == 8 && p + 8 < end && isDigit(p[8]))
            digits += appendDigits(p + 8, begin, end, whole);
        // With 14 digits the scaled value stays below 10^18, inside 64 signed bits. Longer numbers
        // may still be valid and are left to the general path.
        if (digits > 0 && digits <= 14) {
            p += digits;
            std::uint64_t fraction = 0;
            int places = 0;
            bool plain = p == end;
            if (!plain && *p == '.') {
                places = appendDigits(p + 1, begin, end, fraction);
                // The whole text must be used up, and `places` must be at most 4 before it can
                // index scaleUp.
                plain = places <= 4 && p + 1 + places == end;
            }
            if (plain) {
                static constexpr std::int64_t scaleUp[5] = {10000, 1000, 100, 10, 1};
                // For "-12.5", whole is 12, fraction 5 and places 1: 120000 + 5 * 1000 = 125000,
                // stored as -125000 units.
                const std::int64_t units =
                    std::int64_t(whole) * 10000 + std::int64_t(fraction) * scaleUp[places];
                out.units = negative ? -units : units;
                return true;
            }
        }
    }
    Decimal d;
    if (!parseDecimalText(s, d) || d.scale > 38 || !rescale(d, 4))
        return false;
    // The comparison is made in 128 bits, before the narrowing below could cut off the upper half.
    if (d.mantissa > std::numeric_limits<std::int64_t>::max() ||
        d.mantissa < std::numeric_limits<std::int64_t>::min())
        return false;
    out.units = std::int64_t(d.mantissa);
    return true;
}

// Reads a finite number in full or refuses it. The result does not depend on the locale, since
// from_chars takes '.' as the decimal point in any.
bool parseDouble(std::string_view s, double& out) {
    if (s.empty())
        return false;
    if (s.front() == ' ' || s.front() == '\t' || s.back() == ' ' || s.back() == '\t')
        s = trimSpaces(s);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    // Keeps out words such as "inf" and "nan", which from_chars would accept. Behind a minus sign
    // they get past this test and are stopped by the isfinite check at the end.
    if (s.empty() || !(isDigit(s.front()) || s.front() == '.' || s.front() == '-'))
        return false;
    // The writer's usual form is read here; from_chars reads the rest (and would give the same
    // double for that form). It handles ".5" and "-.5" too.
    if (doubleFromPlainDecimal(s.data(), s.data() + s.size(), out))
        return true;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (ec != std::errc() || ptr != s.data() + s.size())
        return false;
    return std::isfinite(out);
}

// Accepts true and false in any mix of case, or a number, where anything but zero is true: "-1" is
// true, "0.0" false. Setting bit 0x20 turns an upper-case ASCII letter into its lower-case one.
bool parseBoolean(std::string_view s, bool& out) {
    if (s.size() == 4 && (s[0] | 0x20) == 't' && (s[1] | 0x20) == 'r' && (s[2] | 0x20) == 'u' &&
        (s[3] | 0x20) == 'e') {
        out = true;
        return true;
    }
    if (s.size() == 5 && (s[0] | 0x20) == 'f' && (s[1] | 0x20) == 'a' && (s[2] | 0x20) == 'l' &&
        (s[3] | 0x20) == 's' && (s[4] | 0x20) == 'e') {
        out = false;
        return true;
    }
    // parseDouble would trim these spaces, so they have to be refused before it is called.
    if (s.empty() || s.front() == ' ' || s.back() == ' ')
        return false;
    double number = 0;
    if (!parseDouble(s, number))
        return false;
    out = number != 0;
    return true;
}

// Reads exactly `count` digits and leaves `out` alone on failure. The length is tested first, so
// callers may ask for positions past the end.
bool digitsAt(std::string_view s, std::size_t pos, int count, int& out) {
    if (pos + std::size_t(count) > s.size())
        return false;
    int v = 0;
    for (int i = 0; i < count; ++i) {
        const char c = s[pos + std::size_t(i)];
        if (!isDigit(c))
            return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

// `month` must be 1 to 12, because it indexes the table; callers test it before they call. By the
// century rule 1900 has 28 days in February and 2000 has 29.
int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0))
        return 29;
    return days[month - 1];
}

bool parseDatePart(std::string_view s, DateTime& out) {
    int y, m, d;
    // The size is tested first so that the fixed positions after it exist.
    if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !digitsAt(s, 0, 4, y) ||
        !digitsAt(s, 5, 2, m) || !digitsAt(s, 8, 2, d))
        return false;
    // The order matters: daysInMonth is reached only once the month is known to be in range.
    if (m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m))
        return false;
    out.year = std::int16_t(y);
    out.month = std::uint8_t(m);
    out.day = std::uint8_t(d);
    return true;
}

// Sets only the time fields, so a date already in `out` is kept. Nothing is written unless the
// whole text is valid.
bool parseTimePart(std::string_view s, DateTime& out, bool allowFraction) {
    int h, mi, se;
    if (s.size() < 8 || s[2] != ':' || s[5] != ':' || !digitsAt(s, 0, 2, h) ||
        !digitsAt(s, 3, 2, mi) || !digitsAt(s, 6, 2, se))
        return false;
    if (h > 23 || mi > 59 || se > 59)
        return false;
    std::uint32_t nanos = 0;
    if (s.size() > 8) {
        // Asks for one to nine decimals after the point: 8 + 1 + 9 = 18 characters at most. A bare
        // point at the end is refused.
        if (!allowFraction || s[8] != '.' || s.size() == 9 || s.size() > 18)
            return false;
        // The first decimal is worth 10^8 nanoseconds and each later one a tenth of the one
        // before: ".25" gives 200000000 + 50000000.
        std::uint32_t scaleUp = 100000000;
        for (std::size_t i = 9; i < s.size(); ++i) {
            if (!isDigit(s[i]))
                return false;
            nanos += std::uint32_t(s[i] - '0') * scaleUp;
            scaleUp /= 10;
        }
    }
    out.hour = std::uint8_t(h);
    out.minute = std::uint8_t(mi);
    out.second = std::uint8_t(se);
    out.nanosecond = nanos;
    return true;
}

// Date and time "YYYY-MM-DDTHH:MM:SS[.fffffffff]"; a date alone is midnight, a time alone is on
// the zero date.
bool parseDateTime(std::string_view s, DateTime& out) {
    // Clears fields that the text does not give. On failure `out` may already hold the date part,
    // so callers must go by the result.
    out = DateTime{};
    if (s.size() == 19) {
        // The form the writer writes, YYYY-MM-DDTHH:MM:SS, as three words: from byte 0
        // (YYYY-MM-), 8 (DDTHH:MM) and 11 (HH:MM:SS).
        const std::uint64_t a = wordAt(s.data());
        const std::uint64_t b = wordAt(s.data() + 8);
        const std::uint64_t c = wordAt(s.data() + 11);
        constexpr std::uint64_t aSeparators = 0xFF0000FF00000000u; // bytes 4 and 7: '-'
        constexpr std::uint64_t bSeparators = 0x0000FF0000FF0000u; // bytes 2 ('T') and 5 (':')
        constexpr std::uint64_t cSeparators = 0x0000FF0000FF0000u; // bytes 2 and 5: ':'
        // Separators that do not match are no error yet: a space in place of 'T', for example, is
        // left to the general path below.
        if ((a & aSeparators) == 0x2D00002D00000000u && (b & bSeparators) == 0x00003A0000540000u &&
            (c & cSeparators) == 0x00003A00003A0000u) {
            // The separators are not digits, so their bytes are masked out before the test; any
            // other byte that is not a digit refuses the text.
            if (((nonDigits(a) & ~aSeparators) | (nonDigits(b) & ~bSeparators) |
                 (nonDigits(c) & ~cSeparators)) != 0)
                return false;
            const std::uint64_t pa = digitPairs(a);
            const std::uint64_t pb = digitPairs(b);
            const std::uint64_t pc = digitPairs(c);
            // A pair is read at the byte of its first digit. For 2024-03-09T08:05:07, pa holds 20
            // at byte 0, 24 at byte 2 and 3 at byte 5, so the year is 20 * 100 + 24.
            const int y = int(byteOf(pa, 0) * 100 + byteOf(pa, 2));
            const int m = int(byteOf(pa, 5)), d = int(byteOf(pb, 0));
            const int h = int(byteOf(pb, 3)), mi = int(byteOf(pb, 6)), se = int(byteOf(pc, 6));
            if (m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m) || h > 23 || mi > 59 || se > 59)
                return false;
            out.year = std::int16_t(y);
            out.month = std::uint8_t(m);
            out.day = std::uint8_t(d);
            out.hour = std::uint8_t(h);
            out.minute = std::uint8_t(mi);
            out.second = std::uint8_t(se);
            return true;
        }
    }
    // A '-' at index 4 marks a date. In a time alone that place holds the second digit of the
    // minutes, so the two forms cannot be confused.
    if (s.size() >= 10 && s[4] == '-') {
        if (!parseDatePart(s.substr(0, 10), out))
            return false;
        if (s.size() == 10)
            return true;
        if (s[10] != 'T' && s[10] != ' ')
            return false;
        return parseTimePart(s.substr(11), out, true);
    }
    return parseTimePart(s, out, true);
}

// Digit values of hexadecimal characters, -1 for every other byte.
constexpr auto hexTable = [] {
    // Built at compile time, with an entry for each of the 256 byte values, so a lookup needs no
    // range check.
    std::array<signed char, 256> t{};
    for (auto& v : t)
        v = -1;
    for (int c = '0'; c <= '9'; ++c)
        t[std::size_t(c)] = static_cast<signed char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        t[std::size_t(c)] = static_cast<signed char>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c)
        t[std::size_t(c)] = static_cast<signed char>(c - 'A' + 10);
    return t;
}();

// The cast matters where char is signed: bytes from 0x80 up would otherwise become negative
// indexes.
inline int hexValue(char c) {
    return hexTable[static_cast<unsigned char>(c)];
}

#ifdef __SSE2__
// Sixteen hexadecimal digits as eight bytes at `out`; false (out unspecified) when one of
// them is not a digit.
inline bool hexDigits16(__m128i c, std::uint8_t* out) {
    const __m128i zero = _mm_setzero_si128();
    // x - lo <= hi - lo, unsigned: the saturating difference with hi - lo is zero.
    const __m128i fromDigit = _mm_sub_epi8(c, _mm_set1_epi8('0'));
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_subs_epu8(fromDigit, _mm_set1_epi8(9)), zero);
    // Setting bit 0x20 folds 'A' to 'F' onto 'a' to 'f'. Bytes below 'a' wrap round to large
    // values and fail the comparison with 5.
    const __m128i fromLetter =
        _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i isLetter = _mm_cmpeq_epi8(_mm_subs_epu8(fromLetter, _mm_set1_epi8(5)), zero);
    if (_mm_movemask_epi8(_mm_or_si128(isDigit, isLetter)) != 0xFFFF)
        return false;
    // Each mask keeps the value only where its test held: '7' contributes 7 from the first part,
    // 'c' contributes 2 + 10 from the second.
    const __m128i value =
        _mm_or_si128(_mm_and_si128(isDigit, fromDigit),
                     _mm_and_si128(isLetter, _mm_add_epi8(fromLetter, _mm_set1_epi8(10))));
    // Each pair of digits is a 16-bit lane: the first digit in its low byte.
    const __m128i pairs = _mm_or_si128(
        _mm_slli_epi16(_mm_and_si128(value, _mm_set1_epi16(0x00FF)), 4), _mm_srli_epi16(value, 8));
    // For "4F" the lane holds 4 << 4 | 15 = 0x4F. No lane exceeds 255, so the saturating pack
    // changes nothing, and exactly eight bytes are stored.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(pairs, pairs));
    return true;
}
#endif

} // namespace

// Hexadecimal bytes; white space (the writer's own line wrapping) and the separators '-', '_',
// ',' and '.' between byte pairs are skipped.
bool parseBinaryInto(std::string_view s, char* out, std::size_t& written) {
    // `out` needs room for s.size() / 2 bytes, as each byte written uses up two digits. The buffer
    // may be partly filled on failure, while `written` is set only on success.
    char* p = out;
    std::size_t i = 0;
    const std::size_t n = s.size();
#ifdef __SSE2__
    // Runs of digits without separators, sixteen at a time.
    while (n - i >= 16 &&
           hexDigits16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i)),
                       reinterpret_cast<std::uint8_t*>(p))) {
        i += 16;
        p += 8;
    }
#endif
    // Takes over at the first block of sixteen that is not all digits, or at the last few
    // characters, and goes on singly to the end.
    while (i < n) {
        const int high = hexValue(s[i]);
        if (high < 0) {
            const char c = s[i];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '-' || c == '_' ||
                c == ',' || c == '.') {
                ++i;
                continue;
            }
            return false;
        }
        // A digit without a partner is refused, both at the end of the text and before a
        // separator: "4F-0A" is valid, "4-F0A" is not.
        if (i + 1 >= n)
            return false;
        const int low = hexValue(s[i + 1]);
        if (low < 0)
            return false;
        *p++ = char((high << 4) | low);
        i += 2;
    }
    written = std::size_t(p - out);
    return true;
}

namespace {

bool parseBinary(std::string_view s, QByteArray& out) {
    // Sized for a text without separators, the largest case; the truncate below cuts off what
    // skipped characters left unused.
    out.resize(qsizetype(s.size() / 2));
    std::size_t written = 0;
    if (!parseBinaryInto(s, out.data(), written))
        return false;
    out.truncate(qsizetype(written));
    return true;
}

bool parseGuid(std::string_view s, QUuid& out) {
    // Only the form with braces is taken: 32 digits, four '-' and two braces make 38 characters.
    // The size test comes first and keeps the indexes and the wide loads below inside the text.
    if (s.size() != 38 || s.front() != '{' || s.back() != '}' || s[9] != '-' || s[14] != '-' ||
        s[19] != '-' || s[24] != '-')
        return false;
    std::uint8_t bytes[16];
#ifdef __SSE2__
    // The 32 digits side by side, sixteen at a time, from loads one byte apart (each past one
    // more '-'): checked, made values and paired.
    const auto at = [&s](std::size_t i) {
        // The furthest load starts at 21 and ends before 37, still within the 38 characters.
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    };
    const auto pick = [](__m128i mask, __m128i a, __m128i b) {
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    };
    // Bytes 0-7 come from the load at 1, 8-11 from the one at 2 and 12-15 from the one at 3, so
    // each '-' falls in a place that is not picked. The second half joins the loads at 20 and 21
    // in the same way.
    const __m128i first8 = _mm_set_epi64x(0, -1);         // bytes 0-7
    const __m128i first12 = _mm_set_epi32(0, -1, -1, -1); // bytes 0-11
    const __m128i first4 = _mm_set_epi32(0, 0, 0, -1);    // bytes 0-3
    // s[1..9) s[10..14) s[15..19), then s[20..24) s[25..37).
    if (!hexDigits16(pick(first8, at(1), pick(first12, at(2), at(3))), bytes) ||
        !hexDigits16(pick(first4, at(20), at(21)), bytes + 8))
        return false;
#else
    // The 32 digits, two to a byte; a byte that is not a digit makes `bad` negative.
    static constexpr std::uint8_t digitAt[32] = {1,  2,  3,  4,  5,  6,  7,  8,  10, 11, 12,
                                                 13, 15, 16, 17, 18, 20, 21, 22, 23, 25, 26,
                                                 27, 28, 29, 30, 31, 32, 33, 34, 35, 36};
    int bad = 0;
    for (int k = 0; k < 16; ++k) {
        const int high = hexValue(s[digitAt[2 * k]]);
        const int low = hexValue(s[digitAt[2 * k + 1]]);
        // Since -1 has all its bits set, one bad digit keeps `bad` negative whatever the others
        // are, and a single test after the loop is enough.
        bad |= high | low;
        bytes[k] = std::uint8_t((high << 4) | (low & 0xF));
    }
    if (bad < 0)
        return false;
#endif
    // The first three groups are numbers with their most significant digits first, so the bytes
    // are joined in text order, whatever the byte order of the machine.
    out = QUuid(uint(bytes[0]) << 24 | uint(bytes[1]) << 16 | uint(bytes[2]) << 8 | bytes[3],
                ushort(bytes[4] << 8 | bytes[5]), ushort(bytes[6] << 8 | bytes[7]), bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return true;
}

} // namespace

bool holdsText(DataType type) {
    return traitsOf(type).holdsText();
}

// Gives the message without its full stop, which parseValueText adds, so that a caller can put
// more text after it.
QString valueDoesNotFit(QStringView text, const FieldInfo& field) {
    return QStringLiteral("El valor \"%1\" no es válido para el campo \"%2\" (%3)")
        .arg(shownValue(text), field.name, describeFieldType(field));
}

// Decides which types parsePlainValue handles. Decimals, binary, text and variants give None and
// are read in parseValueUtf8; a type added here also needs a case in parsePlainValue.
PlainReader plainReaderOf(DataType type) {
    switch (type) {
    case DataType::adTinyInt:
    case DataType::adSmallInt:
    case DataType::adInteger:
    case DataType::adBigInt:
        return PlainReader::Integer;
    case DataType::adUnsignedTinyInt:
    case DataType::adUnsignedSmallInt:
    case DataType::adUnsignedInt:
    case DataType::adUnsignedBigInt:
        return PlainReader::Unsigned;
    case DataType::adBoolean:
        return PlainReader::Boolean;
    case DataType::adSingle:
    case DataType::adDouble:
        return PlainReader::Double;
    case DataType::adCurrency:
        return PlainReader::Currency;
    case DataType::adDate:
    case DataType::adDBTimeStamp:
    case DataType::adFileTime:
    case DataType::adDBDate:
    case DataType::adDBTime:
        return PlainReader::DateTime;
    case DataType::adGUID:
        return PlainReader::Guid;
    default:
        return PlainReader::None;
    }
}

bool parseIntegerValue(std::string_view s, const DataTypeTraits& traits, std::int64_t& out) {
    std::int64_t v = 0;
    // The maximum is compared as unsigned and only for positive values, because a negative one
    // would turn into a huge unsigned number and be refused.
    if (!parseSigned(s, v) || v < traits.minimum || (v > 0 && std::uint64_t(v) > traits.maximum))
        return false;
    out = v;
    return true;
}

bool parseUnsignedValue(std::string_view s, const DataTypeTraits& traits, std::uint64_t& out) {
    std::uint64_t v = 0;
    if (!parseUnsigned(s, v) || v > traits.maximum)
        return false;
    out = v;
    return true;
}

bool parseBooleanValue(std::string_view s, bool& out) {
    return parseBoolean(s, out);
}

// A single is rounded to float and widened again, so the value is one that the type can hold:
// "0.1" becomes about 0.1000000015. The range is tested first, since converting a double outside
// float's range is undefined.
bool parseDoubleValue(std::string_view s, DataType type, double& out) {
    double v = 0;
    if (!parseDouble(s, v))
        return false;
    if (type == DataType::adSingle) {
        if (std::fabs(v) > double(std::numeric_limits<float>::max()))
            return false;
        v = double(float(v));
    }
    out = v;
    return true;
}

bool parseCurrencyValue(std::string_view s, std::int64_t& units) {
    Currency c;
    if (!parseCurrency(s, c))
        return false;
    units = c.units;
    return true;
}

// The type decides which forms are allowed: adDBDate takes a date alone, adDBTime a time alone
// without decimals, and the others any form that parseDateTime reads.
bool parseDateTimeValue(std::string_view s, DataType type, DateTime& out) {
    switch (type) {
    case DataType::adDBDate:
        out = DateTime{};
        return parseDatePart(s, out);
    case DataType::adDBTime:
        out = DateTime{};
        return parseTimePart(s, out, false);
    default:
        if (!parseDateTime(s, out))
            return false;
        if (type == DataType::adDate && out.year < 100)
            return false;
        // File times count from the start of 1601, so earlier years have no value in that type.
        if (type == DataType::adFileTime && out.year < 1601)
            return false;
        return true;
    }
}

bool parseGuidValue(std::string_view s, QUuid& out) {
    return parseGuid(s, out);
}

// Puts the numeric kinds into one 64-bit word, with dates and GUIDs in fields of their own. `kind`
// is set even when the text is refused, so only PlainParse tells whether `out` is usable. NotPlain
// means that the text was not looked at.
PlainParse parsePlainValue(std::string_view s, const FieldInfo& field, PlainValue& out) {
    using Kind = FieldValue::Kind;
    const auto parsed = [](bool ok) { return ok ? PlainParse::Parsed : PlainParse::Refused; };
    switch (plainReaderOf(field.type)) {
    case PlainReader::Integer: {
        std::int64_t v = 0;
        out.kind = Kind::Integer;
        const bool ok = parseIntegerValue(s, traitsOf(field.type), v);
        // A negative value is stored as its two's complement, which plainFieldValue turns back by
        // the opposite cast.
        out.word = std::uint64_t(v);
        return parsed(ok);
    }
    case PlainReader::Unsigned:
        out.kind = Kind::Unsigned;
        return parsed(parseUnsignedValue(s, traitsOf(field.type), out.word));
    case PlainReader::Boolean: {
        bool v = false;
        out.kind = Kind::Boolean;
        const bool ok = parseBooleanValue(s, v);
        out.word = v ? 1 : 0;
        return parsed(ok);
    }
    case PlainReader::Double: {
        double v = 0;
        out.kind = Kind::Double;
        const bool ok = parseDoubleValue(s, field.type, v);
        // Copies the bits of the double, not its number; plainFieldValue must read them back with
        // memcpy too.
        std::memcpy(&out.word, &v, sizeof v);
        return parsed(ok);
    }
    case PlainReader::Currency: {
        std::int64_t units = 0;
        out.kind = Kind::Currency;
        const bool ok = parseCurrencyValue(s, units);
        out.word = std::uint64_t(units);
        return parsed(ok);
    }
    case PlainReader::DateTime:
        out.kind = Kind::DateTime;
        return parsed(parseDateTimeValue(s, field.type, out.dateTime));
    case PlainReader::Guid:
        out.kind = Kind::Guid;
        return parsed(parseGuidValue(s, out.guid));
    case PlainReader::None:
        break;
    }
    return PlainParse::NotPlain;
}

bool holdsPlainValues(DataType type) {
    return plainReaderOf(type) != PlainReader::None;
}

// The counterpart of parsePlainValue: each kind has to be unpacked just as it was stored there. A
// kind outside the plain ones gives a default FieldValue.
FieldValue plainFieldValue(const PlainValue& v) {
    using Kind = FieldValue::Kind;
    switch (v.kind) {
    case Kind::Boolean:
        return FieldValue(v.word != 0);
    case Kind::Integer:
        return FieldValue(std::int64_t(v.word));
    case Kind::Unsigned:
        return FieldValue(std::uint64_t(v.word));
    case Kind::Double: {
        double d;
        std::memcpy(&d, &v.word, sizeof d);
        return FieldValue(d);
    }
    case Kind::Currency:
        return FieldValue(Currency{std::int64_t(v.word)});
    case Kind::DateTime:
        return FieldValue(v.dateTime);
    case Kind::Guid:
        return FieldValue(v.guid);
    default:
        return FieldValue();
    }
}

// Tries the plain types first and then the ones that need more than a word. Nothing in the result
// means that the text was refused; an empty text is refused for a number but is a valid value for
// a text field.
std::optional<FieldValue> parseValueUtf8(std::string_view s, const FieldInfo& field) {
    PlainValue plain;
    switch (parsePlainValue(s, field, plain)) {
    case PlainParse::Parsed:
        return plainFieldValue(plain);
    case PlainParse::Refused:
        return std::nullopt;
    case PlainParse::NotPlain:
        break;
    }
    switch (field.type) {
    case DataType::adDecimal:
    case DataType::adNumeric:
    case DataType::adVarNumeric: {
        Decimal d;
        if (!parseDecimalText(s, d))
            return std::nullopt;
        if (field.type == DataType::adNumeric) {
            // A numeric holds exactly its field's scale of decimals, as the format writes it.
            const int scale = std::uint8_t(field.scale);
            // A field scale above 38 leaves the value with the scale of its text. Otherwise "1.5"
            // in a field of scale 4 is brought to that scale before it is stored.
            if (scale <= 38 && d.scale != scale && !rescale(d, scale))
                return std::nullopt;
        }
        if (field.type == DataType::adDecimal) {
            // 96-bit mantissa, scale 0..28.
            if (d.scale > 28 && !rescale(d, 28))
                return std::nullopt;
            // Any bit left above the lowest 96 means that the number is too large for the type.
            // The magnitude is used so that the sign does not count.
            if (magnitude(d) >> 96)
                return std::nullopt;
        }
        return FieldValue(d);
    }
    case DataType::adBinary:
    case DataType::adVarBinary:
    case DataType::adLongVarBinary: {
        QByteArray b;
        if (!parseBinary(s, b))
            return std::nullopt;
        return FieldValue(b);
    }
    default:
        // Text of any content is accepted. The length is passed along, so a NUL inside the value
        // does not end it.
        return FieldValue(QString::fromUtf8(s.data(), qsizetype(s.size())));
    }
}

FieldValue parseValueText(QStringView text, const FieldInfo& field) {
    // Held in a variable because the view handed to the parser points into it.
    const QByteArray utf8 = text.toUtf8();
    std::optional<FieldValue> v =
        parseValueUtf8(std::string_view(utf8.constData(), std::size_t(utf8.size())), field);
    // Here a refusal becomes an exception that names the value and the field; callers that want to
    // handle it themselves use parseValueUtf8.
    if (!v)
        throw com::ComError(valueDoesNotFit(text, field) + QLatin1Char('.'));
    return std::move(*v);
}

} // namespace ado
