/*
 * Converts a value of one kind into what a field of a given type holds, or raises a com::ComError
 * that names the value and the field. convertToField is the way in: it passes nulls, parses text
 * meant for a non-text field, and hands the rest to convertTyped, which picks a converter by field
 * type. Numbers mostly travel as a 128-bit integer, or as a mantissa and a scale. The keeps...
 * functions tell beforehand whether a value would come out unchanged, so they repeat the
 * converters' rules and must change together with them.
 */
#include "ado/FieldConversion.h"

#include "ado/AsIsConversion.h"

#include "ado/FieldDescription.h"
#include "ado/ValueText.h"
#include "com/ComError.h"

#include <QDate>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace ado {

namespace {

using Int128 = __int128;

// Fixed-length fields are padded to their defined size; a larger size than this is treated as
// unbounded rather than padded, so that a hostile schema cannot make an assignment allocate
// gigabytes.
constexpr std::int64_t maxPaddedSize = 1 << 20;

// Day zero of OLE date serials: 1.0 is midnight on 31 December 1899.
const QDate& oleEpoch() {
    static const QDate epoch(1899, 12, 30);
    return epoch;
}

// Callers must keep n at 38 or less: 10^38 still fits a signed 128-bit integer, 10^39 does not.
// Zero or a negative n gives 1.
Int128 pow10(int n) {
    Int128 p = 1;
    for (int i = 0; i < n; ++i)
        p *= 10;
    return p;
}

Int128 abs128(Int128 v) {
    return v < 0 ? -v : v;
}

// Zero counts as one digit, and the sign is not counted.
int digitCount(Int128 v) {
    v = abs128(v);
    int n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

// m / 10^k rounded half to even.
Int128 roundDivPow10(Int128 m, int k) {
    if (k <= 0)
        return m;
    // Half of 10^39 is already larger than any 128-bit value, so the quotient rounds to zero; this
    // also keeps pow10 within its range.
    if (k > 38)
        return 0;
    const Int128 p = pow10(k);
    Int128 q = m / p;
    const Int128 r2 = abs128(m % p) * 2;
    // Division truncates toward zero, so rounding steps away from it. With k = 1, 25 gives q = 2
    // with an exact half and stays 2, while 35 gives 3 and becomes 4. The sign comes from m
    // because q may be 0: -7 becomes -1.
    if (r2 > p || (r2 == p && (q % 2) != 0))
        q += m < 0 ? -1 : 1;
    return q;
}

QString int128ToText(Int128 v) {
    if (v == 0)
        return QStringLiteral("0");
    const bool neg = v < 0;
    // The most negative value has no positive counterpart, so it is moved up by one before
    // negation and the one is added back as unsigned.
    unsigned __int128 u = neg ? (unsigned __int128)(-(v + 1)) + 1 : (unsigned __int128)v;
    // Room for 39 digits, a sign and the terminator; the digits are written backwards from the
    // end.
    char buf[48];
    int i = 47;
    buf[i] = 0;
    while (u > 0) {
        buf[--i] = char('0' + int(u % 10));
        u /= 10;
    }
    if (neg)
        buf[--i] = '-';
    return QString::fromLatin1(buf + i);
}

// The signed mantissa of a decimal, whichever way its sign was recorded.
Int128 signedMantissa(const Decimal& d) {
    const Int128 m = d.mantissa;
    // The flag is applied to a positive mantissa alone. One that is already negative keeps its
    // sign, so -5 with the flag set stays -5 instead of turning into 5.
    return (d.negative && m > 0) ? -m : m;
}

// Writes m / 10^scale exactly, without trailing zeros: 12500 at scale 4 gives "1.25" and 10000
// gives "1".
QString decimalText(Int128 m, int scale) {
    QString digits = int128ToText(abs128(m));
    if (scale <= 0)
        return (m < 0 ? QStringLiteral("-") : QString()) + digits;
    // Zeros are added in front until one digit is left before the point: 5 at scale 4 becomes
    // "00005" and then "0.0005".
    if (digits.size() <= scale)
        digits = QString(scale - digits.size() + 1, QLatin1Char('0')) + digits;
    QString text = digits.left(digits.size() - scale) + QLatin1Char('.') + digits.right(scale);
    // The point stops this loop, so zeros of the whole part are never removed.
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return (m < 0 ? QStringLiteral("-") : QString()) + text;
}

QString shown(const FieldValue& value) {
    return shownValue(valueToText(value));
}

[[noreturn]] void notValid(const FieldValue& value, const FieldInfo& field) {
    // The three texts go into a single arg call, which replaces the markers in one pass; with
    // chained calls a "%2" inside the value itself would be taken for a marker.
    throw com::ComError(QStringLiteral("El valor \"%1\" no es válido para el campo \"%2\" (%3).")
                            .arg(shown(value), field.name, describeFieldType(field)));
}

[[noreturn]] void tooLong(const FieldValue& value, const FieldInfo& field) {
    throw com::ComError(QStringLiteral("El valor \"%1\" no cabe en el campo \"%2\" (%3).")
                            .arg(shown(value), field.name, describeFieldType(field)));
}

// A number (or boolean or date) as an exact integer, rounded half to even.
bool toInteger(const FieldValue& v, Int128& out) {
    switch (v.kind()) {
    case FieldValue::Kind::Boolean:
        out = v.toBool() ? -1 : 0;
        return true;
    case FieldValue::Kind::Integer:
        out = v.toInt64();
        return true;
    case FieldValue::Kind::Unsigned:
        out = v.toUInt64();
        return true;
    case FieldValue::Kind::Double:
    case FieldValue::Kind::DateTime: {
        const double d =
            v.kind() == FieldValue::Kind::Double ? v.toDouble() : toOleDate(v.toDateTime());
        // Keeps the cast to Int128 defined. The limit is far beyond any 64-bit field, whose own
        // range is tested by toIntegerField.
        if (!std::isfinite(d) || std::fabs(d) >= 1e30)
            return false;
        // In the default rounding mode a half goes to the even neighbour: 2.5 gives 2 and 3.5
        // gives 4. A date is rounded as its OLE serial, so its time of day can move it to the next
        // day.
        out = Int128(std::nearbyint(d));
        return true;
    }
    case FieldValue::Kind::Currency:
        // Currency counts ten-thousandths: 25000 units are 2.5 and round to 2.
        out = roundDivPow10(v.toCurrency().units, 4);
        return true;
    case FieldValue::Kind::Decimal:
        out = roundDivPow10(signedMantissa(v.toDecimal()), v.toDecimal().scale);
        return true;
    default:
        return false;
    }
}

// Returns false for null, text, GUID and binary values, which have no reading as a number here;
// text has to be parsed before it gets this far.
bool toDouble(const FieldValue& v, double& out) {
    switch (v.kind()) {
    case FieldValue::Kind::Boolean:
        out = v.toBool() ? -1.0 : 0.0;
        return true;
    case FieldValue::Kind::Integer:
        out = double(v.toInt64());
        return true;
    case FieldValue::Kind::Unsigned:
        out = double(v.toUInt64());
        return true;
    case FieldValue::Kind::Double:
        out = v.toDouble();
        return true;
    case FieldValue::Kind::Currency:
    case FieldValue::Kind::Decimal: {
        // Through the exact text, so that the double is the nearest to the exact value; read
        // with a decimal point whatever the process locale says.
        const QByteArray text = valueToText(v).toLatin1();
        return std::from_chars(text.constData(), text.constData() + text.size(), out).ec ==
               std::errc();
    }
    case FieldValue::Kind::DateTime:
        out = toOleDate(v.toDateTime());
        return true;
    default:
        return false;
    }
}

// A number as mantissa and scale. Doubles keep 15 significant digits, as OLE's conversion does.
bool toDecimalParts(const FieldValue& v, Int128& mantissa, int& scale) {
    switch (v.kind()) {
    case FieldValue::Kind::Currency:
        mantissa = v.toCurrency().units;
        scale = 4;
        return true;
    case FieldValue::Kind::Decimal:
        mantissa = signedMantissa(v.toDecimal());
        scale = v.toDecimal().scale;
        return true;
    case FieldValue::Kind::Double:
    case FieldValue::Kind::DateTime: {
        double d = 0;
        toDouble(v, d);
        // Below this limit the mantissa, once scaled up to a whole number, still fits 128 bits.
        if (!std::isfinite(d) || std::fabs(d) >= 1e38)
            return false;
        if (d == 0) {
            mantissa = 0;
            scale = 0;
            return true;
        }
        // d.dddddddddddddde[+-]xx, with a decimal point whatever the process locale says.
        char buf[40];
        // Fourteen digits after the point and one before it make the 15 significant digits.
        const char* const end =
            std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific, 14).ptr;
        Int128 m = 0;
        const char* p = buf;
        const bool neg = *p == '-';
        if (neg)
            ++p;
        // Gathers the digits and skips the point, so m is the number times 10^14, before its
        // exponent is applied.
        for (; p < end && *p != 'e'; ++p)
            if (*p >= '0' && *p <= '9')
                m = m * 10 + (*p - '0');
        int exponent = 0;
        // Here p stands on the 'e'; the exponent's sign follows it and the digits begin at p + 2.
        if (p + 1 < end) {
            const bool negativeExponent = p[1] == '-';
            std::from_chars(p + 2, end, exponent);
            if (negativeExponent)
                exponent = -exponent;
        }
        // For 1.5, m is 150000000000000 with exponent 0, so s is 14, and dropping zeros below
        // leaves 15 at scale 1. For 1e20, s is -6, so m is multiplied by 10^6 and the scale
        // becomes 0.
        int s = 14 - exponent;
        if (s < 0) {
            m *= pow10(-s);
            s = 0;
        }
        while (s > 0 && m % 10 == 0) {
            m /= 10;
            --s;
        }
        // Very small numbers lose digits here and may end as zero: 1e-40 arrives as 1 at scale 40
        // and rounds to 0 at scale 38.
        if (s > 38) {
            m = roundDivPow10(m, s - 38);
            s = 38;
        }
        mantissa = neg ? -m : m;
        scale = s;
        return true;
    }
    default: {
        // Booleans and integers are whole numbers with scale 0; kinds that toInteger refuses are
        // refused here too.
        Int128 i = 0;
        if (!toInteger(v, i))
            return false;
        mantissa = i;
        scale = 0;
        return true;
    }
    }
}

bool validDateTime(const DateTime& d) {
    // Every month of every year but zero has 28 days: most dates need no calendar.
    const bool surelyValid =
        d.year != 0 && d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= 28;
    // Days 29 to 31 and the year zero are left to QDate, which knows month lengths and leap years
    // and has no year 0.
    return (surelyValid || QDate::isValid(d.year, d.month, d.day)) && d.hour < 24 &&
           d.minute < 60 && d.second < 60 && d.nanosecond < 1000000000u;
}

FieldValue toIntegerField(const FieldValue& value, const FieldInfo& field) {
    Int128 i = 0;
    if (!toInteger(value, i))
        notValid(value, field);
    const DataTypeTraits& traits = traitsOf(field.type);
    // Compared in 128 bits, so signed and unsigned limits are both exact and a value out of range
    // raises an error instead of wrapping around in the casts below.
    if (i < Int128(traits.minimum) || i > Int128(traits.maximum))
        notValid(value, field);
    // The kind of the result follows the field and not the value: a signed 5 comes back as
    // Unsigned from an unsigned field. wordAsIsFor depends on this.
    if (traits.isUnsigned())
        return FieldValue(std::uint64_t(i));
    return FieldValue(std::int64_t(i));
}

FieldValue toCurrencyField(const FieldValue& value, const FieldInfo& field) {
    Int128 units = 0;
    if (value.kind() == FieldValue::Kind::Double || value.kind() == FieldValue::Kind::DateTime) {
        double d = 0;
        toDouble(value, d);
        // Doubles are scaled directly instead of being cut to 15 digits first: 1.23456 becomes
        // 12345.6 and then 12346 units.
        const double scaled = d * 10000.0;
        // This limit lies a little above the 64-bit range and only guards the cast; the exact
        // range test comes at the end.
        if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.3e18)
            notValid(value, field);
        units = Int128(std::nearbyint(scaled));
    } else {
        Int128 m = 0;
        int scale = 0;
        if (!toDecimalParts(value, m, scale))
            notValid(value, field);
        if (scale <= 4) {
            // Tested before multiplying, since the product must stay within 38 digits to fit. 1.5
            // arrives as 15 at scale 1 and becomes 15 * 10^3 = 15000 units.
            if (digitCount(m) + (4 - scale) > 38)
                notValid(value, field);
            units = m * pow10(4 - scale);
        } else {
            // Extra decimals are rounded half to even: 1.00005 is 100005 at scale 5, which gives
            // 10000 units.
            units = roundDivPow10(m, scale - 4);
        }
    }
    if (units < INT64_MIN || units > INT64_MAX)
        notValid(value, field);
    return FieldValue(Currency{std::int64_t(units)});
}

FieldValue toDecimalField(const FieldValue& value, const FieldInfo& field) {
    Int128 m = 0;
    int scale = 0;
    if (!toDecimalParts(value, m, scale))
        notValid(value, field);
    // A zero mantissa cannot carry a sign, so the flag of a decimal that was already negative zero
    // is remembered here. A negative number that merely rounds to zero below does not get it:
    // -0.001 at scale 2 becomes plain zero.
    const bool negativeZero =
        value.kind() == FieldValue::Kind::Decimal && m == 0 && value.toDecimal().negative;
    // adVarNumeric is not handled here: it takes the other branch together with adDecimal.
    if (field.type == DataType::adNumeric) {
        // Exactly the field's scale; more digits than its precision do not fit.
        const int target = std::clamp(int(field.scale), 0, 38);
        // For a field of scale 2, 12.5 goes from 125 at scale 1 to 1250, and 12.345 goes from
        // 12345 at scale 3 to 1234, half to even.
        if (scale < target) {
            if (digitCount(m) + (target - scale) > 38)
                notValid(value, field);
            m *= pow10(target - scale);
        } else if (scale > target) {
            m = roundDivPow10(m, scale - target);
        }
        scale = target;
        // Precision is tested after rounding, because rounding can add a digit: with precision 4
        // and scale 2, 99.995 becomes 10000 hundredths, which has five digits and is refused.
        if (digitCount(m) > 38 ||
            (field.precision > 0 && m != 0 && digitCount(m) > field.precision))
            notValid(value, field);
    } else {
        // adDecimal keeps the shortest exact form within its 96-bit mantissa and scale 0..28.
        while (scale > 0 && m % 10 == 0) {
            m /= 10;
            --scale;
        }
        if (scale > 28) {
            m = roundDivPow10(m, scale - 28);
            scale = 28;
        }
        const Int128 max96 = (Int128(1) << 96) - 1;
        if (abs128(m) > max96)
            notValid(value, field);
    }
    Decimal d;
    d.mantissa = m;
    d.scale = std::uint8_t(scale);
    // The mantissa keeps its sign and the flag repeats it; signedMantissa reads such a pair
    // correctly.
    d.negative = m < 0 || negativeZero;
    return FieldValue(d);
}

FieldValue toDateField(const FieldValue& value, const FieldInfo& field) {
    DateTime d;
    // A date value keeps its nanoseconds unless the field type clears them below. Other kinds are
    // read as an OLE serial, which fromOleDate rounds to whole seconds.
    if (value.kind() == FieldValue::Kind::DateTime) {
        d = value.toDateTime();
        if (!validDateTime(d))
            notValid(value, field);
    } else {
        double serial = 0;
        if (!toDouble(value, serial) || !fromOleDate(serial, d))
            notValid(value, field);
    }
    switch (field.type) {
    case DataType::adDBDate:
        d.hour = d.minute = d.second = 0;
        d.nanosecond = 0;
        break;
    case DataType::adDBTime:
        // A time field holds its time on the OLE zero date, which makes valueToText show the time
        // alone.
        d.year = 1899;
        d.month = 12;
        d.day = 30;
        d.nanosecond = 0;
        break;
    case DataType::adFileTime:
        // FILETIME counts from the start of 1601, so earlier years cannot be held.
        if (d.year < 1601)
            notValid(value, field);
        break;
    case DataType::adDate:
        if (d.year < 100 || d.year > 9999)
            notValid(value, field);
        break;
    default:
        break;
    }
    return FieldValue(d);
}

bool isTextType(DataType t) {
    return traitsOf(t).convertsAsText();
}

// A size of zero or less, the long attribute, or a size of UINT32_MAX or more means that no length
// limit is applied.
bool isBounded(const FieldInfo& field) {
    return field.definedSize > 0 && !(field.attributes & adFldLong) &&
           field.definedSize < std::int64_t(UINT32_MAX);
}

// UTF-16 units of a well-formed UTF-8 text, counted without decoding it.
qsizetype utf16Length(std::string_view utf8) {
    // An "a", a euro sign and an emoji take 1 + 3 + 4 bytes and count as 1 + 1 + 2 units.
    qsizetype units = 0;
    for (const char ch : utf8) {
        const unsigned c = static_cast<unsigned char>(ch);
        units += (c & 0xC0) != 0x80 ? 1 : 0; // every character starts once
        units += c >= 0xF0 ? 1 : 0;          // beyond the BMP: a surrogate pair
    }
    return units;
}

// For these types the defined size is not looked at, even when it is set.
bool isUnboundedText(const FieldInfo& field) {
    return field.type == DataType::adVariant || field.type == DataType::adBSTR ||
           field.type == DataType::adLongVarChar || field.type == DataType::adLongVarWChar;
}

bool isFixedText(const FieldInfo& field) {
    return field.type == DataType::adChar || field.type == DataType::adWChar;
}

// Whether a text field takes a text as it is held: neither decoded nor encoded again.
bool textFits(std::string_view utf8, const FieldInfo& field) {
    if (isUnboundedText(field) || !isBounded(field))
        return true;
    // A text has no more UTF-16 units than UTF-8 bytes: a short one needs no count.
    const auto bytes = std::int64_t(utf8.size());
    // A variable-length text this short surely fits. A fixed-length one with fewer bytes than its
    // size surely has too few units, so it needs padding and cannot be kept as it is.
    if (isFixedText(field) ? bytes < field.definedSize : bytes <= field.definedSize)
        return !isFixedText(field);
    const qsizetype length = utf16Length(utf8);
    // With a size of 3, two accented letters of two bytes each pass the byte limit but count 2
    // units: they fit a variable field and not a fixed one.
    return isFixedText(field) ? length == field.definedSize : length <= field.definedSize;
}

FieldValue toTextField(const FieldValue& value, const FieldInfo& field) {
    const bool unbounded = isUnboundedText(field);
    const bool fixed = isFixedText(field);
    if (value.kind() == FieldValue::Kind::Text) {
        // The usual case returns the value itself, without decoding it to UTF-16 and encoding it
        // again.
        const QByteArray& utf8 = value.toUtf8Text();
        if (textFits(std::string_view(utf8.constData(), std::size_t(utf8.size())), field))
            return value;
    }
    QString text = valueToText(value);
    if (unbounded)
        return FieldValue(text);
    // QString counts UTF-16 units, the same measure that textFits uses.
    if (isBounded(field) && text.size() > field.definedSize)
        tooLong(value, field);
    // "ab" in an adChar field of size 5 gets three spaces, and an empty text becomes all spaces. A
    // field larger than maxPaddedSize keeps the text short.
    if (fixed && isBounded(field) && field.definedSize <= maxPaddedSize &&
        text.size() < field.definedSize)
        text.append(QString(qsizetype(field.definedSize - text.size()), QLatin1Char(' ')));
    return FieldValue(text);
}

FieldValue toBinaryField(const FieldValue& value, const FieldInfo& field) {
    if (value.kind() != FieldValue::Kind::Binary)
        notValid(value, field);
    QByteArray bytes = value.toBinary();
    if (field.type == DataType::adLongVarBinary)
        return FieldValue(bytes);
    if (isBounded(field) && bytes.size() > field.definedSize)
        tooLong(value, field);
    // Zero bytes fill up a fixed-length field, but an empty value stays empty, unlike an empty
    // text.
    if (field.type == DataType::adBinary && isBounded(field) &&
        field.definedSize <= maxPaddedSize && !bytes.isEmpty() && bytes.size() < field.definedSize)
        bytes.append(QByteArray(qsizetype(field.definedSize - bytes.size()), '\0'));
    return FieldValue(bytes);
}

// Whatever is not exactly zero is True, with no rounding first: 0.4 is True here, although
// toInteger would make it 0.
FieldValue toBooleanField(const FieldValue& value, const FieldInfo& field) {
    if (value.kind() == FieldValue::Kind::Boolean)
        return value;
    if (value.kind() == FieldValue::Kind::Currency)
        return FieldValue(value.toCurrency().units != 0);
    if (value.kind() == FieldValue::Kind::Decimal)
        return FieldValue(value.toDecimal().mantissa != 0);
    double d = 0;
    if (value.kind() == FieldValue::Kind::Integer)
        return FieldValue(value.toInt64() != 0);
    if (value.kind() == FieldValue::Kind::Unsigned)
        return FieldValue(value.toUInt64() != 0);
    // NaN must be refused explicitly, because it compares unequal to zero and would pass for True.
    if (!toDouble(value, d) || std::isnan(d))
        notValid(value, field);
    return FieldValue(d != 0);
}

FieldValue convertTyped(const FieldValue& value, const FieldInfo& field) {
    switch (field.type) {
    case DataType::adBoolean:
        return toBooleanField(value, field);
    case DataType::adTinyInt:
    case DataType::adSmallInt:
    case DataType::adInteger:
    case DataType::adBigInt:
    case DataType::adUnsignedTinyInt:
    case DataType::adUnsignedSmallInt:
    case DataType::adUnsignedInt:
    case DataType::adUnsignedBigInt:
        return toIntegerField(value, field);
    case DataType::adSingle:
    case DataType::adDouble: {
        double d = 0;
        if (!toDouble(value, d))
            notValid(value, field);
        if (field.type == DataType::adSingle) {
            // A finite number beyond the float range is refused, while infinities and NaN go
            // through to the field.
            if (std::isfinite(d) && std::fabs(d) > double(FLT_MAX))
                notValid(value, field);
            // Passing through float leaves only the precision the field has, so 0.1 is held as
            // about 0.100000001490116.
            d = double(float(d));
        }
        return FieldValue(d);
    }
    case DataType::adCurrency:
        return toCurrencyField(value, field);
    case DataType::adDecimal:
    case DataType::adNumeric:
    case DataType::adVarNumeric:
        return toDecimalField(value, field);
    case DataType::adDate:
    case DataType::adDBDate:
    case DataType::adDBTime:
    case DataType::adDBTimeStamp:
    case DataType::adFileTime:
        return toDateField(value, field);
    case DataType::adGUID:
        if (value.kind() != FieldValue::Kind::Guid)
            notValid(value, field);
        return value;
    case DataType::adBinary:
    case DataType::adVarBinary:
    case DataType::adLongVarBinary:
        return toBinaryField(value, field);
    default:
        // Text types have no case of their own above and are recognised here by their traits.
        if (isTextType(field.type))
            return toTextField(value, field);
        notValid(value, field); // types without values of their own hold texts only
    }
}

} // namespace

bool keepsTextAsIs(std::string_view utf8, const FieldInfo& field) {
    // As convertToField goes: a type without values of its own, or a text type it fits.
    if (traitsOf(field.type).family == TypeFamily::None)
        return true;
    return isTextType(field.type) && textFits(utf8, field);
}

// Gives the greatest byte length at which a text is kept without its content being looked at, or
// -1 when there is none. A longer text may still fit: at size 50, 60 bytes can be 30 two-byte
// letters, and keepsTextAsIs has to decide.
std::int64_t textBytesKeptUnseen(const FieldInfo& field) {
    // As keepsTextAsIs and textFits go; a text has no more UTF-16 units than UTF-8 bytes.
    constexpr std::int64_t any = std::numeric_limits<std::int64_t>::max();
    if (traitsOf(field.type).family == TypeFamily::None)
        return any;
    if (!isTextType(field.type))
        return -1;
    if (isUnboundedText(field) || !isBounded(field))
        return any;
    // A fixed-length text is kept only at its full length, which takes counting.
    return isFixedText(field) ? -1 : field.definedSize;
}

WordAsIs wordAsIsFor(const FieldInfo& field) {
    // toIntegerField: the range, and an unsigned type's values held as Unsigned.
    const DataTypeTraits& traits = traitsOf(field.type);
    WordAsIs rules;
    rules.signedIntegers = traits.isInteger() && !traits.isUnsigned();
    rules.unsignedIntegers = traits.isUnsigned();
    // adSingle is left out because convertTyped rounds its values through float and may change
    // them.
    rules.doubles = field.type == DataType::adDouble;
    rules.currency = field.type == DataType::adCurrency;
    rules.minimum = traits.minimum;
    rules.maximum = traits.maximum;
    return rules;
}

bool keepsWordAsIs(FieldValue::Kind kind, std::uint64_t bits, const FieldInfo& field) {
    return wordAsIsFor(field).keeps(kind, bits);
}

bool keepsDateTimeAsIs(const DateTime& d, const FieldInfo& field) {
    // toDateField: a valid date and time, and nothing that its type would clear or refuse.
    if (!validDateTime(d))
        return false;
    const bool midnight = d.hour == 0 && d.minute == 0 && d.second == 0 && d.nanosecond == 0;
    const bool zeroDate = d.year == 1899 && d.month == 12 && d.day == 30;
    switch (field.type) {
    case DataType::adDBTimeStamp:
        return true;
    case DataType::adDate:
        return d.year >= 100 && d.year <= 9999;
    case DataType::adDBDate:
        return midnight;
    case DataType::adDBTime:
        // Any whole-second time is kept, but another date or a fraction of a second would be
        // replaced by toDateField.
        return zeroDate && d.nanosecond == 0;
    case DataType::adFileTime:
        return d.year >= 1601;
    default:
        return false;
    }
}

bool keepsValueAsIs(const FieldValue& value, const FieldInfo& field) {
    switch (value.kind()) {
    case FieldValue::Kind::Null:
        // convertToField returns a null before it looks at the field, so it is kept for every
        // type.
        return true;
    case FieldValue::Kind::Text: {
        const QByteArray& utf8 = value.toUtf8Text();
        return keepsTextAsIs(std::string_view(utf8.constData(), std::size_t(utf8.size())), field);
    }
    case FieldValue::Kind::Boolean:
        return field.type == DataType::adBoolean;
    case FieldValue::Kind::Integer:
        return keepsWordAsIs(value.kind(), std::uint64_t(value.toInt64()), field);
    case FieldValue::Kind::Unsigned:
        return keepsWordAsIs(value.kind(), value.toUInt64(), field);
    case FieldValue::Kind::Double:
    case FieldValue::Kind::Currency:
        // The field type decides alone: an adDouble field returns the same double and an
        // adCurrency field the same units, so the bits do not matter and 0 is passed.
        return keepsWordAsIs(value.kind(), 0, field);
    case FieldValue::Kind::Guid:
        return field.type == DataType::adGUID;
    case FieldValue::Kind::DateTime:
        return keepsDateTimeAsIs(value.toDateTime(), field);
    case FieldValue::Kind::Decimal:
    case FieldValue::Kind::Binary:
        // A decimal may need another scale and a binary value may need padding or a length check.
        // False sends them through the conversion, even if that leaves them as they were.
        return false;
    }
    return false;
}

FieldValue convertToField(const FieldValue& value, const FieldInfo& field) {
    if (value.isNull())
        return value;
    // A type without values of its own holds a text as it is given (as a file gives it).
    if (value.kind() == FieldValue::Kind::Text && traitsOf(field.type).family == TypeFamily::None)
        return value;
    if (value.kind() == FieldValue::Kind::Text && !isTextType(field.type)) {
        const FieldValue parsed = parseValueText(value.toText(), field);
        // These are final: convertTyped would refuse a text for such a field and has no case for
        // null. Any other parsed value goes on to the same range and precision rules as a value
        // given with its own kind.
        if (parsed.isNull() || parsed.kind() == FieldValue::Kind::Text)
            return parsed;
        return convertTyped(parsed, field);
    }
    return convertTyped(value, field);
}

QString valueToText(const FieldValue& value) {
    switch (value.kind()) {
    case FieldValue::Kind::Null:
        return {};
    case FieldValue::Kind::Boolean:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldValue::Kind::Integer:
        return QString::number(value.toInt64());
    case FieldValue::Kind::Unsigned:
        return QString::number(value.toUInt64());
    case FieldValue::Kind::Double:
        // Fifteen digits hide binary noise, so 0.1 + 0.2 shows as 0.3, but the text need not read
        // back as the same double.
        return QString::number(value.toDouble(), 'G', 15);
    case FieldValue::Kind::Currency:
        return decimalText(value.toCurrency().units, 4);
    case FieldValue::Kind::Decimal: {
        const Decimal d = value.toDecimal();
        const Int128 m = signedMantissa(d);
        // decimalText sees only the mantissa and would lose the sign of a negative zero.
        if (m == 0 && d.negative)
            return QStringLiteral("-0");
        return decimalText(m, d.scale);
    }
    case FieldValue::Kind::DateTime: {
        // As OLE does, a date at midnight shows only the date and a time on the zero date only
        // the time; so a date or time field's value reads back into a field of its type.
        const DateTime d = value.toDateTime();
        const bool zeroDate = d.year == 1899 && d.month == 12 && d.day == 30;
        const bool zeroTime = d.hour == 0 && d.minute == 0 && d.second == 0 && d.nanosecond == 0;
        const QString date =
            QString::asprintf("%04d-%02d-%02d", int(d.year), int(d.month), int(d.day));
        QString time =
            QString::asprintf("%02d:%02d:%02d", int(d.hour), int(d.minute), int(d.second));
        if (d.nanosecond != 0)
            time += QString::asprintf(".%09u", unsigned(d.nanosecond));
        // The zero date is tested first, so midnight on that date shows as "00:00:00" and not as a
        // date.
        if (zeroDate)
            return time;
        if (zeroTime)
            return date;
        return date + QLatin1Char('T') + time;
    }
    case FieldValue::Kind::Guid:
        return value.toGuid().toString(QUuid::WithBraces).toUpper();
    case FieldValue::Kind::Binary:
        return QString::fromLatin1(value.toBinary().toHex());
    case FieldValue::Kind::Text:
        return value.toText();
    }
    return {};
}

double toOleDate(const DateTime& value) {
    const qint64 days = oleEpoch().daysTo(QDate(value.year, value.month, value.day));
    const double fraction =
        (value.hour * 3600.0 + value.minute * 60.0 + value.second + value.nanosecond / 1e9) /
        86400.0;
    // In an OLE serial the fraction is the time of day whatever the sign of the day: 06:00 on 29
    // December 1899 is day -1 and gives -1.25, not -0.75.
    return days >= 0 ? double(days) + fraction : double(days) - fraction;
}

bool fromOleDate(double serial, DateTime& out) {
    // Keeps the cast and the date arithmetic below in a small range; the last day of 9999 is
    // serial 2958465, well within it.
    if (!std::isfinite(serial) || std::fabs(serial) > 3e6)
        return false;
    // Truncating toward zero undoes toOleDate: -1.25 splits into day -1 and a quarter of a day,
    // which is 06:00.
    qint64 days = qint64(std::trunc(serial));
    qint64 seconds = std::llround(std::fabs(serial - double(days)) * 86400.0);
    if (seconds >= 86400) { // the fraction rounded up to a whole day
        days += serial < 0 ? -1 : 1;
        seconds = 0;
    }
    const QDate date = oleEpoch().addDays(days);
    // Nothing has been written to out so far, so it is unchanged when the conversion fails.
    if (!date.isValid() || date.year() < 100 || date.year() > 9999)
        return false;
    out.year = std::int16_t(date.year());
    out.month = std::uint8_t(date.month());
    out.day = std::uint8_t(date.day());
    out.hour = std::uint8_t(seconds / 3600);
    out.minute = std::uint8_t(seconds / 60 % 60);
    out.second = std::uint8_t(seconds % 60);
    out.nanosecond = 0;
    return true;
}

} // namespace ado
