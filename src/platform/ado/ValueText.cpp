// Writing of the persistence format's value texts.
#include "ado/ValueText.h"

#include "ado/XmlDecimal.h"
#include "ado/XmlValueText.h"

#include <QUuid>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace ado {

namespace {

using decimal::magnitude;
using decimal::rescale;
using decimal::u128;

// "00" to "99", two bytes each.
constexpr char twoDigits[] = "00010203040506070809"
                             "10111213141516171819"
                             "20212223242526272829"
                             "30313233343536373839"
                             "40414243444546474849"
                             "50515253545556575859"
                             "60616263646566676869"
                             "70717273747576777879"
                             "80818283848586878889"
                             "90919293949596979899";

// Values that fit in 64 bits, at most 20 digits, go through to_chars; larger ones are divided down
// by hand. As with the other writers here, no terminator is written: the result is the new end,
// and the caller must have made room beforehand.
char* writeUnsigned128(char* out, u128 v) {
    if (v <= std::numeric_limits<std::uint64_t>::max())
        return std::to_chars(out, out + 20, std::uint64_t(v)).ptr;
    // The largest 128-bit value has 39 digits, so 48 are enough. The digits come out lowest first
    // and are copied back in reverse.
    char buf[48];
    int n = 0;
    do {
        buf[n++] = char('0' + int(v % 10));
        v /= 10;
    } while (v != 0);
    while (n > 0)
        *out++ = buf[--n];
    return out;
}

// `v` in decimal, with leading zeros up to `width` digits.
char* writePadded(char* out, unsigned v, int width) {
    // The width is a minimum, not a limit: a value with more digits is written whole. The table
    // covers the usual two-digit case; 100 or more with width 2 takes the general path, since it
    // would index past the table.
    if (width == 2 && v < 100) {
        std::memcpy(out, twoDigits + 2 * v, 2);
        return out + 2;
    }
    char buf[16];
    int n = 0;
    // The loop runs at least once, so that zero gives a digit. With width 9, 5000000 gives seven
    // digits and then two zeros, which reversed read 005000000.
    do {
        buf[n++] = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n < width)
        buf[n++] = '0';
    while (n > 0)
        *out++ = buf[--n];
    return out;
}

char* writeDate(char* out, const DateTime& d) {
    // The sign is written apart and the padding applies to the magnitude, so year -44 becomes
    // -0044.
    if (d.year < 0)
        *out++ = '-';
    const unsigned year = unsigned(d.year < 0 ? -d.year : d.year);
    // Two table lookups give the four digits: 1987 is split into 19 and 87. Longer years keep all
    // their digits through writePadded.
    if (year < 10000) {
        std::memcpy(out, twoDigits + 2 * (year / 100), 2);
        std::memcpy(out + 2, twoDigits + 2 * (year % 100), 2);
        out += 4;
    } else {
        out = writePadded(out, year, 4);
    }
    *out++ = '-';
    out = writePadded(out, d.month, 2);
    *out++ = '-';
    return writePadded(out, d.day, 2);
}

char* writeTime(char* out, const DateTime& d) {
    out = writePadded(out, d.hour, 2);
    *out++ = ':';
    out = writePadded(out, d.minute, 2);
    *out++ = ':';
    return writePadded(out, d.second, 2);
}

} // namespace

char* writeIntegerText(char* out, std::int64_t v) {
    // Twenty characters hold the longest case, the lowest 64-bit integer: a minus sign and 19
    // digits.
    return std::to_chars(out, out + 20, v).ptr;
}

char* writeUnsignedText(char* out, std::uint64_t v) {
    return std::to_chars(out, out + 20, v).ptr;
}

char* writeBooleanText(char* out, bool v) {
    if (v) {
        std::memcpy(out, "True", 4);
        return out + 4;
    }
    std::memcpy(out, "False", 5);
    return out + 5;
}

namespace {

// 5^0 to 5^20.
constexpr std::array<std::uint64_t, 21> powersOfFive = [] {
    std::array<std::uint64_t, 21> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i)
        p[i] = p[i - 1] * 5;
    return p;
}();

// The `count` (8 or 9) decimal digits of `v`, leading zeros included.
void writeDigits(char* out, std::uint64_t v, int count) {
    // With 9 digits the first is written by itself, and the remaining eight are four pairs from
    // the table. The value must have no more than `count` digits, or the lookups go out of range.
    if (count == 9) {
        *out++ = char('0' + v / 100000000);
        v %= 100000000;
    }
    const unsigned high = unsigned(v / 10000), low = unsigned(v % 10000);
    std::memcpy(out, twoDigits + 2 * (high / 100), 2);
    std::memcpy(out + 2, twoDigits + 2 * (high % 100), 2);
    std::memcpy(out + 4, twoDigits + 2 * (low / 100), 2);
    std::memcpy(out + 6, twoDigits + 2 * (low % 100), 2);
}

// An integer from tenTo16 up to below tenTo17 has exactly 17 digits; writeCommonDouble uses these
// bounds to tell whether its exponent was right.
constexpr std::uint64_t tenTo16 = 10000000000000000ull;
constexpr std::uint64_t tenTo17 = 100000000000000000ull;

// A double of magnitude 1E-4 up to below 1E17 as to_chars(general, 17) spells it (fixed
// notation, 17 significant digits, trailing zeros of the fraction dropped), from the digits
// computed exactly in 128-bit integers: the value times a power of ten, rounded half to even.
// Returns nullptr for any other value, which the caller gives to to_chars.
char* writeCommonDouble(char* out, double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const int biased = int((bits >> 52) & 0x7FF);
    if (biased == 0 || biased == 0x7FF)
        return nullptr; // zero, denormal, infinite, not a number
    // The stored 52 bits lack the leading one of a normal number, which is put back here. The bias
    // of 1075 below is 1023 plus these 52 fraction bits.
    const std::uint64_t m = (bits & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1) << 52);
    const int e = biased - 1075; // |v| = m * 2^e
    // The decimal exponent is floor(log10 |v|): this estimate, or one more.
    int exponent = ((e + 52) * 78913) >> 18;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Outside this range the power table has no entry and the general format may need an
        // exponent. Every return of nullptr comes before anything is written to `out`, so the
        // caller can use the same buffer again.
        if (exponent < -4 || exponent > 16)
            return nullptr;
        // |v| * 10^k = m * 5^k * 2^(e + k), with k digits after the point.
        const int k = 16 - exponent;
        // Only the power of five is multiplied in; the power of two is left to the shift, which
        // keeps the product exact.
        const u128 scaled = u128(m) * powersOfFive[std::size_t(k)];
        const int shift = e + k;
        u128 q;
        bool up = false;
        if (shift >= 0) {
            q = scaled << shift; // an integer: nothing to round
        } else {
            const int right = -shift; // below 128 in this range
            q = scaled >> right;
            // The bits shifted out decide the rounding: more than half goes up, and exactly half
            // goes up only when q is odd.
            const u128 rest = scaled - (q << right);
            const u128 half = u128(1) << (right - 1);
            up = rest > half || (rest == half && (q & 1) != 0);
        }
        // The bounds are checked on q before rounding, so a wrong exponent is corrected first and
        // the digits are rounded once, at the right place.
        if (q >= tenTo17) {
            ++exponent;
            continue;
        }
        if (q < tenTo16) {
            --exponent;
            continue;
        }
        std::uint64_t digits = std::uint64_t(q) + (up ? 1 : 0);
        // Rounding 99999999999999999 up gives an eighteenth digit. The digits become 1 and sixteen
        // zeros, and the exponent grows by one to keep the value.
        if (digits == tenTo17) { // rounded up to the next power of ten
            digits = tenTo16;
            if (++exponent > 16)
                return nullptr;
        }
        char d[17];
        writeDigits(d + 9, digits % 100000000, 8);
        writeDigits(d, digits / 100000000, 9);
        int significant = 17;
        // This stops at the first digit at the latest, which is not zero because digits is at
        // least 10^16.
        while (d[significant - 1] == '0')
            --significant;
        if (bits >> 63)
            *out++ = '-';
        if (exponent >= 0) {
            const int whole = exponent + 1;
            // Whole digits are copied from d even where they are trailing zeros: 100 has one
            // significant digit but exponent 2, so three are copied. 2.5 has two significant
            // digits and one whole digit, so the point and the 5 follow.
            std::memcpy(out, d, std::size_t(whole));
            out += whole;
            if (significant > whole) {
                *out++ = '.';
                std::memcpy(out, d + whole, std::size_t(significant - whole));
                out += significant - whole;
            }
            return out;
        }
        *out++ = '0';
        *out++ = '.';
        // The zeros between the point and the first significant digit: 0.03125 has exponent -2, so
        // one zero comes before 3125.
        std::memset(out, '0', std::size_t(-exponent - 1));
        out += -exponent - 1;
        std::memcpy(out, d, std::size_t(significant));
        return out + significant;
    }
    return nullptr;
}

} // namespace

// Doubles print with 17 significant digits, singles with 8 (denormal singles with 10): the
// digits that make the value read back as itself, trailing zeros dropped, and an exponent
// written as E, a sign and no leading zeros.
char* writeFloatingText(char* out, double v, bool single) {
    int digits = 17;
    if (single) {
        // The value is narrowed first, so that the digits are those of the single. Singles skip
        // writeCommonDouble, which would give them up to 17 digits.
        const float f = float(v);
        digits = (f != 0 && std::fabs(f) < std::numeric_limits<float>::min()) ? 10 : 8;
        v = double(f);
    } else if (char* end = writeCommonDouble(out, v)) {
        return end;
    }
    char* const end = std::to_chars(out, out + 32, v, std::chars_format::general, digits).ptr;
    char* const e = static_cast<char*>(std::memchr(out, 'e', std::size_t(end - out)));
    if (!e)
        return end;
    *e = 'E'; // the sign follows as it is
    const char* exp = e + 2;
    // to_chars writes at least two exponent digits, so 9.5367431640625e-07 becomes
    // 9.5367431640625E-7. The last digit is kept whatever it is, and memmove is used because
    // source and target may overlap.
    while (*exp == '0' && exp + 1 < end)
        ++exp;
    const std::size_t expDigits = std::size_t(end - exp);
    std::memmove(e + 2, exp, expDigits);
    return e + 2 + expDigits;
}

char* writeCurrencyText(char* out, Currency c) {
    const bool negative = c.units < 0;
    // Negating the lowest 64-bit integer would overflow, so one is added before the negation and
    // again after it, in unsigned arithmetic.
    const std::uint64_t magnitudeUnits =
        negative ? std::uint64_t(-(c.units + 1)) + 1 : std::uint64_t(c.units);
    if (negative)
        *out++ = '-';
    // The units are ten-thousandths: -12500 gives the sign, then 1, then the fraction 2500, which
    // ends as -1.25.
    out = std::to_chars(out, out + 20, magnitudeUnits / 10000).ptr;
    unsigned fraction = unsigned(magnitudeUnits % 10000);
    if (fraction == 0)
        return out;
    // Four digits, then the trailing zeros dropped.
    *out = '.';
    std::memcpy(out + 1, twoDigits + 2 * (fraction / 100), 2);
    std::memcpy(out + 3, twoDigits + 2 * (fraction % 100), 2);
    out += 5;
    // The fraction is not zero here, so the loop meets a nonzero digit before it reaches the
    // point.
    while (out[-1] == '0')
        --out;
    return out;
}

char* writeDecimalText(char* out, const Decimal& value, const FieldInfo& field) {
    Decimal d = value;
    const bool numeric = field.type == DataType::adNumeric;
    if (numeric) {
        // adNumeric keeps the field's scale, trailing zeros included: 1.5 in a field of scale 2 is
        // written 1.50.
        const int scale = std::uint8_t(field.scale);
        if (d.scale != scale && !rescale(d, scale))
            d = value; // does not fit the field's scale: keep its own digits
    } else {
        // Shortest form: trailing zeros of the fraction dropped.
        u128 m = magnitude(d);
        int s = d.scale;
        // A mantissa of 1500 with scale 2 becomes 15 with scale 0. A zero mantissa loses its whole
        // scale too, and so is written as a plain 0 below.
        while (s > 0 && m % 10 == 0) {
            m /= 10;
            --s;
        }
        d.mantissa = d.negative ? -static_cast<__int128>(m) : static_cast<__int128>(m);
        d.scale = std::uint8_t(s);
    }
    const u128 m = magnitude(d);
    // An adNumeric zero with a scale goes on to the general path, so at scale 2 it is written .00.
    if (m == 0 && (!numeric || d.scale == 0)) {
        *out = '0';
        return out + 1;
    }
    // A zero carries no minus sign, even when it is flagged negative.
    if (d.negative && m != 0)
        *out++ = '-';
    char digits[48];
    const int count = int(writeUnsigned128(digits, m) - digits);
    const int scale = d.scale;
    if (scale == 0) {
        std::memcpy(out, digits, std::size_t(count));
        return out + count;
    }
    if (count <= scale) {
        // No leading zero for adNumeric (".05"); adDecimal writes "0.05".
        if (!numeric)
            *out++ = '0';
        *out++ = '.';
        std::memset(out, '0', std::size_t(scale - count));
        out += scale - count;
        std::memcpy(out, digits, std::size_t(count));
        return out + count;
    }
    // Here at least one digit stands before the point: 12345 with scale 3 is written 12.345.
    std::memcpy(out, digits, std::size_t(count - scale));
    out += count - scale;
    *out++ = '.';
    std::memcpy(out, digits + count - scale, std::size_t(scale));
    return out + scale;
}

char* writeDateTimeText(char* out, const DateTime& d, DataType type) {
    // The field's type, not the value, chooses the parts: adDBDate leaves out the time, and
    // adDBTime the date and the fraction of a second.
    switch (type) {
    case DataType::adDBDate:
        return writeDate(out, d);
    case DataType::adDBTime:
        return writeTime(out, d);
    default:
        out = writeDate(out, d);
        *out++ = 'T';
        out = writeTime(out, d);
        // The fraction has nine digits with its trailing zeros kept, so half a second is
        // .500000000. An adDate field leaves it out even when it is not zero.
        if (d.nanosecond != 0 && type != DataType::adDate) {
            *out++ = '.';
            out = writePadded(out, d.nanosecond, 9);
        }
        return out;
    }
}

namespace {

// The two hexadecimal digits of every byte, upper-case in the first half, lower-case after.
constexpr std::array<char, 1024> hexPairs = [] {
    std::array<char, 1024> t{};
    constexpr char upper[] = "0123456789ABCDEF";
    constexpr char lower[] = "0123456789abcdef";
    for (int b = 0; b < 256; ++b) {
        // Byte b has its upper-case pair at 2 * b and its lower-case pair 512 further on.
        t[std::size_t(2 * b)] = upper[b >> 4];
        t[std::size_t(2 * b + 1)] = upper[b & 0xF];
        t[std::size_t(512 + 2 * b)] = lower[b >> 4];
        t[std::size_t(512 + 2 * b + 1)] = lower[b & 0xF];
    }
    return t;
}();

// The `bytes` bytes of `v`, highest first, as upper-case hexadecimal digits.
char* putUpperHex(char* out, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        std::memcpy(out, hexPairs.data() + 2 * ((v >> (8 * i)) & 0xFF), 2);
        out += 2;
    }
    return out;
}

} // namespace

char* writeGuidText(char* out, const QUuid& g) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, upper-case.
    *out++ = '{';
    // The first three parts are numbers, written highest byte first whatever the machine's byte
    // order; the bytes of data4 follow in the order they are stored.
    out = putUpperHex(out, g.data1, 4);
    *out++ = '-';
    out = putUpperHex(out, g.data2, 2);
    *out++ = '-';
    out = putUpperHex(out, g.data3, 2);
    *out++ = '-';
    out = putUpperHex(out, g.data4[0], 1);
    out = putUpperHex(out, g.data4[1], 1);
    *out++ = '-';
    for (int i = 2; i < 8; ++i)
        out = putUpperHex(out, g.data4[i], 1);
    *out++ = '}';
    return out;
}

char* writeHexText(char* out, std::string_view bytes) {
    for (const char c : bytes) {
        // The cast matters where char is signed: a byte of 0x80 or more would otherwise give a
        // negative index. The caller provides two characters of room for each byte.
        std::memcpy(out, hexPairs.data() + 512 + 2 * static_cast<unsigned char>(c), 2);
        out += 2;
    }
    return out;
}

char* writePlainValueText(char* out, const FieldValue& value, const FieldInfo& field) {
    switch (value.kind()) {
    case FieldValue::Kind::Boolean:
        return writeBooleanText(out, value.toBool());
    case FieldValue::Kind::Integer:
        return writeIntegerText(out, value.toInt64());
    case FieldValue::Kind::Unsigned:
        return writeUnsignedText(out, value.toUInt64());
    case FieldValue::Kind::Double:
        return writeFloatingText(out, value.toDouble(), field.type == DataType::adSingle);
    case FieldValue::Kind::Currency:
        return writeCurrencyText(out, value.toCurrency());
    case FieldValue::Kind::Decimal:
        return writeDecimalText(out, value.toDecimal(), field);
    case FieldValue::Kind::DateTime:
        return writeDateTimeText(out, value.toDateTime(), field.type);
    case FieldValue::Kind::Guid:
        return writeGuidText(out, value.toGuid());
    // These kinds write nothing and `out` comes back unchanged. Binary and text values have no
    // fixed longest text; appendValueText handles them itself.
    case FieldValue::Kind::Null:
    case FieldValue::Kind::Binary:
    case FieldValue::Kind::Text:
        break;
    }
    return out;
}

void appendValueText(QByteArray& out, const FieldValue& value, const FieldInfo& field) {
    switch (value.kind()) {
    case FieldValue::Kind::Null:
        return;
    case FieldValue::Kind::Binary: {
        const QByteArray& b = value.toBinary();
        const qsizetype start = out.size();
        // The array grows once to its final size and the digits are written straight into it. The
        // pointer is taken after the resize, which may move the data.
        out.resize(start + b.size() * 2);
        writeHexText(out.data() + start, std::string_view(b.constData(), std::size_t(b.size())));
        return;
    }
    case FieldValue::Kind::Text:
        out.append(value.toUtf8Text());
        return;
    default: {
        // The writers do not check for room, so maxPlainValueText must cover the longest text that
        // writePlainValueText can produce; a new kind or a longer format has to respect it.
        char text[maxPlainValueText];
        out.append(text, qsizetype(writePlainValueText(text, value, field) - text));
        return;
    }
    }
}

} // namespace ado
