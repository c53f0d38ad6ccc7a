#include "ado/ValueText.h"

#include "ado/XmlValueText.h"
#include "com/ComError.h"

#include <QUuid>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace ado {

namespace {

using u128 = unsigned __int128;

inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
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
    s = trimSpaces(s);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty() || s.front() == '+')
        return false;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && ptr == s.data() + s.size();
}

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
            if (mantissa == 0 && c == '0') {
                if (point)
                    ++scale;
                continue;
            }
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
    if (!any)
        return false;
    if (i < s.size()) {
        if (s[i] != 'e' && s[i] != 'E')
            return false;
        std::int64_t exponent = 0;
        if (!parseSigned(s.substr(i + 1), exponent) || exponent > 38 || exponent < -38)
            return false;
        scale -= int(exponent);
        while (scale < 0) {
            if (++digits > 38)
                return false;
            mantissa *= 10;
            ++scale;
        }
    }
    if (scale > 255)
        return false;
    out.mantissa = negative ? -static_cast<__int128>(mantissa) : static_cast<__int128>(mantissa);
    out.scale = std::uint8_t(scale);
    out.negative = negative;
    return true;
}

u128 pow10u(int n) {
    u128 r = 1;
    while (n-- > 0)
        r *= 10;
    return r;
}

u128 magnitude(const Decimal& d) {
    return d.mantissa < 0 ? u128(-(d.mantissa + 1)) + 1 : u128(d.mantissa);
}

// Rescales to `scale` digits, rounding half to even when digits are dropped. Returns false when
// the result would need more than 38 digits.
bool rescale(Decimal& d, int scale) {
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
        s = scale;
    }
    if (m >= limit)
        return false;
    d.mantissa = d.negative ? -static_cast<__int128>(m) : static_cast<__int128>(m);
    d.scale = std::uint8_t(scale);
    return true;
}

bool parseCurrency(std::string_view s, Currency& out) {
    // The form the format writes, [-]digits[.up to 4 digits], without 128-bit arithmetic.
    if (!s.empty() && s.size() <= 20) {
        std::size_t i = s[0] == '-' ? 1 : 0;
        std::int64_t whole = 0;
        std::size_t digits = 0;
        while (i < s.size() && isDigit(s[i]) && digits < 14) {
            whole = whole * 10 + (s[i] - '0');
            ++i;
            ++digits;
        }
        std::int64_t fraction = 0;
        int places = 0;
        bool plain = digits > 0 && (i == s.size() || s[i] == '.');
        if (plain && i < s.size()) {
            ++i;
            while (i < s.size() && isDigit(s[i]) && places < 4) {
                fraction = fraction * 10 + (s[i] - '0');
                ++i;
                ++places;
            }
            plain = i == s.size();
        }
        if (plain) {
            while (places < 4) {
                fraction *= 10;
                ++places;
            }
            const std::int64_t units = whole * 10000 + fraction;
            out.units = s[0] == '-' ? -units : units;
            return true;
        }
    }
    Decimal d;
    if (!parseDecimalText(s, d) || d.scale > 38 || !rescale(d, 4))
        return false;
    if (d.mantissa > std::numeric_limits<std::int64_t>::max() ||
        d.mantissa < std::numeric_limits<std::int64_t>::min())
        return false;
    out.units = std::int64_t(d.mantissa);
    return true;
}

bool parseDouble(std::string_view s, double& out) {
    s = trimSpaces(s);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty() || !(isDigit(s.front()) || s.front() == '.' || s.front() == '-'))
        return false;
    // from_chars takes no leading '.' after a sign only in some forms; it handles ".5" and "-.5".
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (ec != std::errc() || ptr != s.data() + s.size())
        return false;
    return std::isfinite(out);
}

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
    if (s.empty() || s.front() == ' ' || s.back() == ' ')
        return false;
    double number = 0;
    if (!parseDouble(s, number))
        return false;
    out = number != 0;
    return true;
}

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

int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0))
        return 29;
    return days[month - 1];
}

bool parseDatePart(std::string_view s, DateTime& out) {
    int y, m, d;
    if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !digitsAt(s, 0, 4, y) ||
        !digitsAt(s, 5, 2, m) || !digitsAt(s, 8, 2, d))
        return false;
    if (m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m))
        return false;
    out.year = std::int16_t(y);
    out.month = std::uint8_t(m);
    out.day = std::uint8_t(d);
    return true;
}

bool parseTimePart(std::string_view s, DateTime& out, bool allowFraction) {
    int h, mi, se;
    if (s.size() < 8 || s[2] != ':' || s[5] != ':' || !digitsAt(s, 0, 2, h) ||
        !digitsAt(s, 3, 2, mi) || !digitsAt(s, 6, 2, se))
        return false;
    if (h > 23 || mi > 59 || se > 59)
        return false;
    std::uint32_t nanos = 0;
    if (s.size() > 8) {
        if (!allowFraction || s[8] != '.' || s.size() == 9 || s.size() > 18)
            return false;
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
    out = DateTime{};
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

inline int hexValue(char c) {
    return hexTable[static_cast<unsigned char>(c)];
}

// Hexadecimal bytes; white space (the writer's own line wrapping) and the separators '-', '_',
// ',' and '.' between byte pairs are skipped.
bool parseBinary(std::string_view s, QByteArray& out) {
    out.resize(qsizetype(s.size() / 2));
    char* p = out.data();
    std::size_t i = 0;
    const std::size_t n = s.size();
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
        if (i + 1 >= n)
            return false;
        const int low = hexValue(s[i + 1]);
        if (low < 0)
            return false;
        *p++ = char((high << 4) | low);
        i += 2;
    }
    out.truncate(qsizetype(p - out.data()));
    return true;
}

bool parseGuid(std::string_view s, QUuid& out) {
    if (s.size() != 38 || s.front() != '{' || s.back() != '}' || s[9] != '-' || s[14] != '-' ||
        s[19] != '-' || s[24] != '-')
        return false;
    bool ok = true;
    auto hexAt = [&s, &ok](std::size_t at, int digits) {
        std::uint64_t v = 0;
        for (int i = 0; i < digits; ++i) {
            const int d = hexValue(s[at + std::size_t(i)]);
            ok = ok && d >= 0;
            v = (v << 4) | std::uint64_t(d & 0xF);
        }
        return v;
    };
    const std::uint64_t data1 = hexAt(1, 8);
    const std::uint64_t data2 = hexAt(10, 4);
    const std::uint64_t data3 = hexAt(15, 4);
    const std::uint64_t clock = hexAt(20, 4);
    const std::uint64_t tail = hexAt(25, 12);
    if (!ok)
        return false;
    out = QUuid(uint(data1), ushort(data2), ushort(data3), uchar(clock >> 8), uchar(clock),
                uchar(tail >> 40), uchar(tail >> 32), uchar(tail >> 24), uchar(tail >> 16),
                uchar(tail >> 8), uchar(tail));
    return true;
}

template <typename T> bool inRange(std::int64_t v) {
    return v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max();
}

void appendUnsigned128(QByteArray& out, u128 v) {
    if (v <= std::numeric_limits<std::uint64_t>::max()) {
        char small[24];
        const auto r = std::to_chars(small, small + sizeof small, std::uint64_t(v));
        out.append(small, qsizetype(r.ptr - small));
        return;
    }
    char buf[48];
    int n = 0;
    do {
        buf[n++] = char('0' + int(v % 10));
        v /= 10;
    } while (v != 0);
    while (n > 0)
        out.append(buf[--n]);
}

void appendPadded(QByteArray& out, unsigned v, int width) {
    char buf[16];
    int n = 0;
    do {
        buf[n++] = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n < width)
        buf[n++] = '0';
    char digits[16];
    for (int i = 0; i < n; ++i)
        digits[i] = buf[n - 1 - i];
    out.append(digits, n);
}

void appendDate(QByteArray& out, const DateTime& d) {
    if (d.year < 0)
        out.append('-');
    appendPadded(out, unsigned(d.year < 0 ? -d.year : d.year), 4);
    out.append('-');
    appendPadded(out, d.month, 2);
    out.append('-');
    appendPadded(out, d.day, 2);
}

void appendTime(QByteArray& out, const DateTime& d) {
    appendPadded(out, d.hour, 2);
    out.append(':');
    appendPadded(out, d.minute, 2);
    out.append(':');
    appendPadded(out, d.second, 2);
}

// Doubles print with 17 significant digits, singles with 8 (denormal singles with 10): the
// digits that make the value read back as itself, trailing zeros dropped, and an exponent
// written as E, a sign and no leading zeros.
void appendFloating(QByteArray& out, double v, bool single) {
    int digits = 17;
    if (single) {
        const float f = float(v);
        digits = (f != 0 && std::fabs(f) < std::numeric_limits<float>::min()) ? 10 : 8;
        v = double(f);
    }
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits);
    const char* end = r.ptr;
    const char* e = std::find(static_cast<const char*>(buf), end, 'e');
    if (e == end) {
        out.append(buf, qsizetype(end - buf));
        return;
    }
    out.append(buf, qsizetype(e - buf));
    out.append('E');
    out.append(e[1]); // the sign
    const char* exp = e + 2;
    while (*exp == '0' && exp + 1 < end)
        ++exp;
    out.append(exp, qsizetype(end - exp));
}

void appendDecimal(QByteArray& out, const Decimal& value, const FieldInfo& field) {
    Decimal d = value;
    const bool numeric = field.type == DataType::adNumeric;
    if (numeric) {
        const int scale = std::uint8_t(field.scale);
        if (d.scale != scale && !rescale(d, scale))
            d = value; // does not fit the field's scale: keep its own digits
    } else {
        // Shortest form: trailing zeros of the fraction dropped.
        u128 m = magnitude(d);
        int s = d.scale;
        while (s > 0 && m % 10 == 0) {
            m /= 10;
            --s;
        }
        d.mantissa = d.negative ? -static_cast<__int128>(m) : static_cast<__int128>(m);
        d.scale = std::uint8_t(s);
    }
    const u128 m = magnitude(d);
    if (m == 0 && (!numeric || d.scale == 0)) {
        out.append('0');
        return;
    }
    if (d.negative && m != 0)
        out.append('-');
    QByteArray digits;
    appendUnsigned128(digits, m);
    const int scale = d.scale;
    if (scale == 0) {
        out.append(digits);
        return;
    }
    if (digits.size() <= scale) {
        // No leading zero for adNumeric (".05"); adDecimal writes "0.05".
        if (!numeric)
            out.append('0');
        out.append('.');
        out.append(QByteArray(scale - digits.size(), '0'));
        out.append(digits);
        return;
    }
    out.append(digits.constData(), digits.size() - scale);
    out.append('.');
    out.append(digits.constData() + digits.size() - scale, scale);
}

void appendCurrency(QByteArray& out, Currency c) {
    const bool negative = c.units < 0;
    const std::uint64_t magnitudeUnits =
        negative ? std::uint64_t(-(c.units + 1)) + 1 : std::uint64_t(c.units);
    if (negative)
        out.append('-');
    appendUnsigned128(out, magnitudeUnits / 10000);
    unsigned fraction = unsigned(magnitudeUnits % 10000);
    if (fraction == 0)
        return;
    int width = 4;
    while (fraction % 10 == 0) {
        fraction /= 10;
        --width;
    }
    out.append('.');
    appendPadded(out, fraction, width);
}

} // namespace

bool holdsText(DataType type) {
    switch (type) {
    case DataType::adTinyInt:
    case DataType::adSmallInt:
    case DataType::adInteger:
    case DataType::adBigInt:
    case DataType::adUnsignedTinyInt:
    case DataType::adUnsignedSmallInt:
    case DataType::adUnsignedInt:
    case DataType::adUnsignedBigInt:
    case DataType::adBoolean:
    case DataType::adSingle:
    case DataType::adDouble:
    case DataType::adCurrency:
    case DataType::adDecimal:
    case DataType::adNumeric:
    case DataType::adVarNumeric:
    case DataType::adDate:
    case DataType::adDBTimeStamp:
    case DataType::adFileTime:
    case DataType::adDBDate:
    case DataType::adDBTime:
    case DataType::adGUID:
    case DataType::adBinary:
    case DataType::adVarBinary:
    case DataType::adLongVarBinary:
        return false;
    default:
        return true;
    }
}

QString valueDoesNotFit(QStringView text, const FieldInfo& field) {
    return QStringLiteral("El valor \"%1\" no es válido para el campo \"%2\" (%3)")
        .arg(text.toString(), field.name, dataTypeName(field.type));
}

std::optional<FieldValue> parseValueUtf8(std::string_view s, const FieldInfo& field) {
    switch (field.type) {
    case DataType::adTinyInt:
    case DataType::adSmallInt:
    case DataType::adInteger:
    case DataType::adBigInt: {
        std::int64_t v = 0;
        if (!parseSigned(s, v))
            return std::nullopt;
        const bool ok = field.type == DataType::adTinyInt    ? inRange<std::int8_t>(v)
                        : field.type == DataType::adSmallInt ? inRange<std::int16_t>(v)
                        : field.type == DataType::adInteger  ? inRange<std::int32_t>(v)
                                                             : true;
        if (!ok)
            return std::nullopt;
        return FieldValue(v);
    }
    case DataType::adUnsignedTinyInt:
    case DataType::adUnsignedSmallInt:
    case DataType::adUnsignedInt:
    case DataType::adUnsignedBigInt: {
        std::uint64_t v = 0;
        if (!parseUnsigned(s, v))
            return std::nullopt;
        const std::uint64_t max = field.type == DataType::adUnsignedTinyInt    ? 0xFFu
                                  : field.type == DataType::adUnsignedSmallInt ? 0xFFFFu
                                  : field.type == DataType::adUnsignedInt
                                      ? 0xFFFFFFFFu
                                      : std::numeric_limits<std::uint64_t>::max();
        if (v > max)
            return std::nullopt;
        return FieldValue(v);
    }
    case DataType::adBoolean: {
        bool v = false;
        if (!parseBoolean(s, v))
            return std::nullopt;
        return FieldValue(v);
    }
    case DataType::adSingle:
    case DataType::adDouble: {
        double v = 0;
        if (!parseDouble(s, v))
            return std::nullopt;
        if (field.type == DataType::adSingle) {
            if (std::fabs(v) > double(std::numeric_limits<float>::max()))
                return std::nullopt;
            v = double(float(v));
        }
        return FieldValue(v);
    }
    case DataType::adCurrency: {
        Currency c;
        if (!parseCurrency(s, c))
            return std::nullopt;
        return FieldValue(c);
    }
    case DataType::adDecimal:
    case DataType::adNumeric:
    case DataType::adVarNumeric: {
        Decimal d;
        if (!parseDecimalText(s, d))
            return std::nullopt;
        if (field.type == DataType::adNumeric) {
            // A numeric holds exactly its field's scale of decimals, as the format writes it.
            const int scale = std::uint8_t(field.scale);
            if (scale <= 38 && d.scale != scale && !rescale(d, scale))
                return std::nullopt;
        }
        if (field.type == DataType::adDecimal) {
            // 96-bit mantissa, scale 0..28.
            if (d.scale > 28 && !rescale(d, 28))
                return std::nullopt;
            if (magnitude(d) >> 96)
                return std::nullopt;
        }
        return FieldValue(d);
    }
    case DataType::adDate:
    case DataType::adDBTimeStamp:
    case DataType::adFileTime: {
        DateTime d;
        if (!parseDateTime(s, d))
            return std::nullopt;
        if (field.type == DataType::adDate && (d.year < 100))
            return std::nullopt;
        if (field.type == DataType::adFileTime && d.year < 1601)
            return std::nullopt;
        return FieldValue(d);
    }
    case DataType::adDBDate: {
        DateTime d;
        if (!parseDatePart(s, d))
            return std::nullopt;
        return FieldValue(d);
    }
    case DataType::adDBTime: {
        DateTime d;
        if (!parseTimePart(s, d, false))
            return std::nullopt;
        return FieldValue(d);
    }
    case DataType::adGUID: {
        QUuid g;
        if (!parseGuid(s, g))
            return std::nullopt;
        return FieldValue(g);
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
        return FieldValue(QString::fromUtf8(s.data(), qsizetype(s.size())));
    }
}

FieldValue parseValueText(QStringView text, const FieldInfo& field) {
    const QByteArray utf8 = text.toUtf8();
    std::optional<FieldValue> v =
        parseValueUtf8(std::string_view(utf8.constData(), std::size_t(utf8.size())), field);
    if (!v)
        throw com::ComError(valueDoesNotFit(text, field) + QLatin1Char('.'));
    return std::move(*v);
}

void appendValueText(QByteArray& out, const FieldValue& value, const FieldInfo& field) {
    switch (value.kind()) {
    case FieldValue::Kind::Null:
        return;
    case FieldValue::Kind::Boolean:
        out.append(value.toBool() ? "True" : "False");
        return;
    case FieldValue::Kind::Integer: {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, value.toInt64());
        out.append(buf, qsizetype(r.ptr - buf));
        return;
    }
    case FieldValue::Kind::Unsigned: {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, value.toUInt64());
        out.append(buf, qsizetype(r.ptr - buf));
        return;
    }
    case FieldValue::Kind::Double:
        appendFloating(out, value.toDouble(), field.type == DataType::adSingle);
        return;
    case FieldValue::Kind::Currency:
        appendCurrency(out, value.toCurrency());
        return;
    case FieldValue::Kind::Decimal:
        appendDecimal(out, value.toDecimal(), field);
        return;
    case FieldValue::Kind::DateTime: {
        const DateTime d = value.toDateTime();
        switch (field.type) {
        case DataType::adDBDate:
            appendDate(out, d);
            return;
        case DataType::adDBTime:
            appendTime(out, d);
            return;
        default:
            appendDate(out, d);
            out.append('T');
            appendTime(out, d);
            if (d.nanosecond != 0 && field.type != DataType::adDate) {
                out.append('.');
                appendPadded(out, d.nanosecond, 9);
            }
            return;
        }
    }
    case FieldValue::Kind::Guid: {
        // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, upper-case.
        static const char hex[] = "0123456789ABCDEF";
        const QUuid g = value.toGuid();
        char buf[38];
        char* p = buf;
        auto put = [&p](std::uint64_t v, int digits) {
            for (int i = digits - 1; i >= 0; --i)
                *p++ = hex[(v >> (4 * i)) & 0xF];
        };
        *p++ = '{';
        put(g.data1, 8);
        *p++ = '-';
        put(g.data2, 4);
        *p++ = '-';
        put(g.data3, 4);
        *p++ = '-';
        put((std::uint64_t(g.data4[0]) << 8) | g.data4[1], 4);
        *p++ = '-';
        for (int i = 2; i < 8; ++i)
            put(g.data4[i], 2);
        *p++ = '}';
        out.append(buf, 38);
        return;
    }
    case FieldValue::Kind::Binary: {
        static const char hex[] = "0123456789abcdef";
        const QByteArray& b = value.toBinary();
        const qsizetype start = out.size();
        out.resize(start + b.size() * 2);
        char* p = out.data() + start;
        for (const char c : b) {
            *p++ = hex[(static_cast<unsigned char>(c) >> 4) & 0xF];
            *p++ = hex[static_cast<unsigned char>(c) & 0xF];
        }
        return;
    }
    case FieldValue::Kind::Text:
        out.append(value.toText().toUtf8());
        return;
    }
}

} // namespace ado
