// Writing of the persistence format's value texts.
#include "ado/ValueText.h"

#include "ado/XmlDecimal.h"

#include <QUuid>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace ado {

namespace {

using decimal::magnitude;
using decimal::rescale;
using decimal::u128;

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
        out.append(value.toUtf8Text());
        return;
    }
}

} // namespace ado
