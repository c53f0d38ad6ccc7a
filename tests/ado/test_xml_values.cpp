// The text form of values in the persistence format: each type read and written back, bounds,
// and texts that do not fit.
#include "FieldBuilders.h"
#include "ado/DoubleFromDecimal.h"
#include "ado/ValueText.h"
#include "com/ComError.h"

#include <QTest>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>

using ado::DataType;

namespace {

// Builds the column description that the parser and the writer take as context. The name Importe
// is fixed because refused() looks for it in the error text. Size and scale default to 0, so a row
// that depends on the scale has to pass one.
ado::FieldInfo field(DataType type, int scale = 0, std::int64_t size = 0) {
    ado::FieldInfo f = support::field(QStringLiteral("Importe"), type, size, 0);
    f.scale = std::int8_t(scale);
    return f;
}

// The writer appends UTF-8 bytes to a buffer. Starting from an empty one and decoding it makes the
// result exactly one value's text, which can be compared as a QString, non-ASCII characters
// included.
QString written(const ado::FieldValue& value, const ado::FieldInfo& f) {
    QByteArray out;
    ado::appendValueText(out, value, f);
    return QString::fromUtf8(out);
}

// What std::from_chars makes of a whole text, as a double field takes it: nothing when the text
// is not one number or the number is not finite.
std::optional<double> fromChars(const std::string& text) {
    double v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Three conditions are needed. The error code catches texts with no number and numbers out of
    // range, such as 1E-400. The pointer catches trailing characters, since from_chars reads 1.2x5
    // as 1.2 and reports success. The finite test catches inf and nan, which from_chars accepts as
    // words.
    if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Whether the double field reads the text as from_chars does, bit for bit, and whether the
// exact integer reading takes it (then with the same bits); a description of the first
// difference otherwise.
QString readAsFromChars(const std::string& text, bool* exact = nullptr) {
    // A text that doubleFromPlainDecimal declines is no difference here, because declining is
    // allowed for any text. A difference is a text it takes although from_chars refuses it, or
    // takes with other bits. Callers that care which texts are taken ask for that through the
    // exact pointer.
    const std::optional<double> expected = fromChars(text);
    double fast = 0;
    const bool taken = ado::doubleFromPlainDecimal(text.data(), text.data() + text.size(), fast);
    if (exact)
        *exact = taken;
    // Comparing bit patterns rather than values tells -0.0 from 0.0, which == treats as equal, and
    // shows a result that is off by one unit in the last place.
    const auto bits = [](double v) { return QString::number(std::bit_cast<quint64>(v), 16); };
    if (taken && (!expected || std::bit_cast<quint64>(fast) != std::bit_cast<quint64>(*expected)))
        return QStringLiteral("%1 read exactly as %2, from_chars %3")
            .arg(QString::fromStdString(text), bits(fast),
                 expected ? bits(*expected) : QStringLiteral("refuses it"));
    return {};
}

// Checks the whole path of a double field, whichever way it reads the number inside. An empty
// result means agreement: either both give the same bits, or from_chars refuses the text and the
// field throws ComError. Any other exception type passes through to the caller.
QString fieldReadsAsFromChars(const std::string& text) {
    const std::optional<double> expected = fromChars(text);
    const QString t = QString::fromStdString(text);
    try {
        const double got = ado::parseValueText(t, field(DataType::adDouble)).toDouble();
        if (!expected || std::bit_cast<quint64>(got) != std::bit_cast<quint64>(*expected))
            return QStringLiteral("%1 read by the field as %2").arg(t).arg(got, 0, 'g', 17);
    } catch (const com::ComError&) {
        // A refusal is a difference only when from_chars had a value. When both refuse, control
        // falls through to the empty result.
        if (expected)
            return QStringLiteral("%1 refused by the field").arg(t);
    }
    return {};
}

} // namespace

// Lets QTest store a DataType in a data column and QFETCH take it out again. It has to stand at
// global scope and before the first addColumn<DataType>.
Q_DECLARE_METATYPE(DataType)

class TestXmlValues : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest pairs a slot with the one of the same name plus _data and runs it once per row, so
    // renaming one without the other leaves the test without its rows. The slots without such a
    // partner run once and generate their own input.
    void roundTrip_data();
    void roundTrip();
    void refused_data();
    void refused();
    void exactValues();
    void doublesAsEverPrinted();
    void doublesReadAsFromChars_data();
    void doublesReadAsFromChars();
    void randomDoublesReadAsFromChars();
};

// Rows give the text to read and the text the writer must produce. Where the two differ, the row
// fixes a normalisation: the sign, zeros and spaces around integers, True and False for booleans,
// upper case for GUIDs. The scale matters to the numeric rows, which are padded to it.
void TestXmlValues::roundTrip_data() {
    QTest::addColumn<DataType>("type");
    QTest::addColumn<int>("scale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // what the writer writes for the value read

    auto row = [](const char* name, DataType t, int scale, const char* in, const char* out) {
        QTest::newRow(name) << t << scale << QString::fromUtf8(in) << QString::fromUtf8(out);
    };
    row("tinyint min", DataType::adTinyInt, 0, "-128", "-128");
    row("smallint max", DataType::adSmallInt, 0, "32767", "32767");
    row("integer plus sign", DataType::adInteger, 0, "+42", "42");
    row("bigint min", DataType::adBigInt, 0, "-9223372036854775808", "-9223372036854775808");
    row("bigint max", DataType::adBigInt, 0, "9223372036854775807", "9223372036854775807");
    // Eighteen digits always fit in 64 bits while nineteen may not, so this row stands just below
    // the length at which overflow becomes possible, and the two bounds above stand at it.
    row("bigint of 18 digits", DataType::adBigInt, 0, "-999999999999999999", "-999999999999999999");
    row("integer negative zero", DataType::adInteger, 0, "-0", "0");
    row("integer leading zeros", DataType::adInteger, 0, "007", "7");
    row("integer between spaces", DataType::adInteger, 0, " 42\t", "42");
    row("ubigint max", DataType::adUnsignedBigInt, 0, "18446744073709551615",
        "18446744073709551615");
    row("boolean true", DataType::adBoolean, 0, "True", "True");
    row("boolean lower", DataType::adBoolean, 0, "false", "False");
    row("boolean -1", DataType::adBoolean, 0, "-1", "True");
    row("boolean 0", DataType::adBoolean, 0, "0", "False");
    row("double short", DataType::adDouble, 0, "1.25", "1.25");
    // Doubles are written with up to 17 significant digits, not in their shortest form. The double
    // nearest to 3.14159 therefore shows its tail, while 1.25 is exact in binary and stays short.
    row("double 17 digits", DataType::adDouble, 0, "3.14159", "3.1415899999999999");
    row("double max", DataType::adDouble, 0, "1.7976931348623157E+308", "1.7976931348623157E+308");
    row("double denormal", DataType::adDouble, 0, "4.9406564584124654E-324",
        "4.9406564584124654E-324");
    row("double small exponent", DataType::adDouble, 0, "1E-5", "1.0000000000000001E-5");
    row("double leading point", DataType::adDouble, 0, ".5", "0.5");
    row("double zero", DataType::adDouble, 0, "0", "0");
    // A double keeps the sign of zero, unlike the integer row above, where -0 comes back as 0.
    row("double negative zero", DataType::adDouble, 0, "-0", "-0");
    row("double three-digit exponent", DataType::adDouble, 0, "-2.5E-100", "-2.5E-100");
    row("double exponent without zeros", DataType::adDouble, 0, "1E21", "1E+21");
    // The nearest double to these 18 digits is 123456789012345680. With 17 significant digits the
    // value has reached 1E17, so it is written with an exponent.
    row("double 18 digits", DataType::adDouble, 0, "123456789012345678", "1.2345678901234568E+17");
    row("single", DataType::adSingle, 0, "5.325", "5.3249998");
    row("single max", DataType::adSingle, 0, "3.4028231E+38", "3.4028231E+38");
    row("single denormal", DataType::adSingle, 0, "1.401298464E-45", "1.401298464E-45");
    row("currency trims zeros", DataType::adCurrency, 0, "4000.1250", "4000.125");
    row("currency whole", DataType::adCurrency, 0, "7.0000", "7");
    row("currency smallest", DataType::adCurrency, 0, "0.0001", "0.0001");
    row("currency below one", DataType::adCurrency, 0, "-0.05", "-0.05");
    row("currency inner zeros", DataType::adCurrency, 0, "10.0100", "10.01");
    // Currency is a signed 64-bit count of ten-thousandths, so its bounds are those of the integer
    // with the point moved four places: -9223372036854775808 units give -922337203685477.5808.
    row("currency min", DataType::adCurrency, 0, "-922337203685477.5808", "-922337203685477.5808");
    row("currency max", DataType::adCurrency, 0, "922337203685477.5807", "922337203685477.5807");
    row("currency 14 digits and 4", DataType::adCurrency, 0, "-12345678901234.5678",
        "-12345678901234.5678");
    row("currency 15 digits", DataType::adCurrency, 0, "123456789012345.6", "123456789012345.6");
    row("currency point without decimals", DataType::adCurrency, 0, "5.", "5");
    // The fifth decimal lies exactly halfway between .7178 and .7179, and the tie goes to the even
    // last digit, 8. Rounding half up would give .7179.
    row("currency fifth decimal to even", DataType::adCurrency, 0, "23721789.71785",
        "23721789.7178");
    // Numeric is written with all the decimals of its scale and without a zero before the point,
    // so zero at scale 4 is .0000 and 6000.75 becomes 6000.7500. The decimal rows further down do
    // the opposite: trailing zeros are dropped and the zero before the point stays.
    row("numeric scale 4 zero", DataType::adNumeric, 4, "0", ".0000");
    row("numeric below one", DataType::adNumeric, 2, "-0.99", "-.99");
    row("numeric pads scale", DataType::adNumeric, 4, "6000.75", "6000.7500");
    row("numeric scale 0", DataType::adNumeric, 0, "-99999", "-99999");
    row("numeric 28 digits", DataType::adNumeric, 28, "-.0000000000000000000000000001",
        "-.0000000000000000000000000001");
    row("decimal shortest", DataType::adDecimal, 4, "5000.50", "5000.5");
    row("decimal zero", DataType::adDecimal, 2, "0.00", "0");
    row("decimal below one", DataType::adDecimal, 28, "-0.9999999999999999999999999999",
        "-0.9999999999999999999999999999");
    row("date", DataType::adDate, 0, "2001-02-03T04:05:06", "2001-02-03T04:05:06");
    row("date only", DataType::adDate, 0, "2026-01-02", "2026-01-02T00:00:00");
    row("date leap day", DataType::adDate, 0, "2000-02-29T23:59:59", "2000-02-29T23:59:59");
    row("date space separator", DataType::adDate, 0, "2001-02-03 04:05:06", "2001-02-03T04:05:06");
    // Day zero of the OLE date, where the stored number changes sign. The rows for the year 100
    // lie on the negative side of it.
    row("date zero", DataType::adDate, 0, "1899-12-30T00:00:00", "1899-12-30T00:00:00");
    // A fraction that is not zero is written with nine digits, so .123 gains six zeros. The
    // whole-second row below gets no fraction at all.
    row("timestamp fraction", DataType::adDBTimeStamp, 0, "2026-01-02T03:04:05.123",
        "2026-01-02T03:04:05.123000000");
    row("timestamp nanosecond", DataType::adDBTimeStamp, 0, "2026-01-02T03:04:05.000000001",
        "2026-01-02T03:04:05.000000001");
    row("timestamp whole", DataType::adDBTimeStamp, 0, "9999-12-31T23:59:59",
        "9999-12-31T23:59:59");
    row("filetime", DataType::adFileTime, 0, "1601-01-01T00:00:00", "1601-01-01T00:00:00");
    row("dbdate", DataType::adDBDate, 0, "0100-01-01", "0100-01-01");
    row("dbtime", DataType::adDBTime, 0, "23:59:59", "23:59:59");
    row("dbtime midnight", DataType::adDBTime, 0, "00:00:00", "00:00:00");
    row("date first year", DataType::adDate, 0, "0100-01-01T00:00:00", "0100-01-01T00:00:00");
    row("guid lower", DataType::adGUID, 0, "{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}",
        "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");
    row("guid every digit in place", DataType::adGUID, 0, "{01234567-89ab-CDEF-f0e1-d2c3b4a59687}",
        "{01234567-89AB-CDEF-F0E1-D2C3B4A59687}");
    // Line breaks and tabs between the hex digits are skipped on reading, and the output is lower
    // case in one run.
    row("binary upper and wrapped", DataType::adVarBinary, 0, "DEAD\r\n\t\tBEEF", "deadbeef");
    row("text", DataType::adVarWChar, 0, "a\tb\r\nc\x01 ñ €", "a\tb\r\nc\x01 ñ €");
    // An empty text in a character column is a value, not null: roundTrip() checks isNull() before
    // it compares. An integer column refuses the same text.
    row("empty text", DataType::adVarWChar, 0, "", "");
}

// The second comparison parses the expected text, not the input. It shows that the written form is
// stable: reading and writing it once more changes nothing, even where the first pass normalised
// or rounded.
void TestXmlValues::roundTrip() {
    QFETCH(DataType, type);
    QFETCH(int, scale);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const ado::FieldInfo f = field(type, scale);
    const ado::FieldValue v = ado::parseValueText(text, f);
    QVERIFY(!v.isNull());
    QCOMPARE(written(v, f), expected);
    // What the writer wrote reads back to a value that is written the same way.
    QCOMPARE(written(ado::parseValueText(expected, f), f), expected);
}

// Each row must make the parser throw ComError. Many stand one step past a value that
// roundTrip_data() accepts, such as 128 for tinyint or 922337203685477.5808 for currency, so the
// two tables together fix where a bound lies.
void TestXmlValues::refused_data() {
    QTest::addColumn<DataType>("type");
    QTest::addColumn<QString>("text");
    auto row = [](const char* name, DataType t, const char* in) {
        QTest::newRow(name) << t << QString::fromUtf8(in);
    };
    row("tinyint overflow", DataType::adTinyInt, "128");
    row("integer overflow", DataType::adInteger, "2147483648");
    row("unsigned negative", DataType::adUnsignedInt, "-1");
    row("integer hex", DataType::adInteger, "0x1");
    row("integer empty", DataType::adInteger, "");
    row("integer sign alone", DataType::adInteger, "-");
    row("integer two signs", DataType::adInteger, "-+1");
    row("integer digit after a space", DataType::adInteger, "4 2");
    row("bigint overflow", DataType::adBigInt, "9223372036854775808");
    row("bigint overflow of 20 digits", DataType::adBigInt, "-10000000000000000000");
    row("boolean maybe", DataType::adBoolean, "maybe");
    // Spaces around a boolean are refused, although roundTrip_data() has an integer accepted
    // between a space and a tab.
    row("boolean padded", DataType::adBoolean, " true ");
    row("double nan", DataType::adDouble, "NaN");
    row("double infinity", DataType::adDouble, "INF");
    // 1E39 is an ordinary finite double. It is too large only for a single, so the range must be
    // checked against the narrower type.
    row("single overflow", DataType::adSingle, "1E39");
    row("currency overflow", DataType::adCurrency, "922337203685477.5808");
    // The number is 2^97, while a decimal's mantissa holds 96 bits.
    row("decimal 97 bits", DataType::adDecimal, "158456325028528675187087900672");
    // These 39 digits make about 1.23E38, which still fits in a signed 128-bit integer, whose
    // limit is about 1.70E38. A check for 128-bit overflow alone would let them through; the limit
    // is on the number of digits, 38.
    row("numeric 39 digits", DataType::adNumeric, "123456789012345678901234567890123456789");
    row("date month 13", DataType::adDate, "2001-13-01T00:00:00");
    row("date february 30", DataType::adDate, "2001-02-30");
    row("date hour 24", DataType::adDate, "2001-01-01T24:00:00");
    // 1900 is divisible by 100 but not by 400, so it has no 29 February. The year 2000 has one,
    // and roundTrip_data() reads it.
    row("date not a leap year", DataType::adDate, "1900-02-29T00:00:00");
    row("date minute 60", DataType::adDate, "2001-01-01T00:60:00");
    row("date second 60", DataType::adDate, "2001-01-01T00:00:60");
    row("date letter for a digit", DataType::adDate, "2001-01-0xT00:00:00");
    row("date sign for a digit", DataType::adDate, "2001-01-01T00:-1:00");
    row("date letter in the year", DataType::adDate, "2O01-01-01T00:00:00");
    row("date letter in the seconds", DataType::adDate, "2001-01-01T00:00:5x");
    // The colon is the character right after 9 in ASCII. A digit test whose upper limit is off by
    // one would take it as the value 10.
    row("date colon for a digit", DataType::adDate, "2001-01-01T0::00:00");
    row("currency letter after decimals", DataType::adCurrency, "12.5x");
    row("currency two points", DataType::adCurrency, "1.2.3");
    row("dbtime 24", DataType::adDBTime, "24:00:00");
    row("dbtime fraction", DataType::adDBTime, "01:02:03.5");
    row("filetime before 1601", DataType::adFileTime, "1600-12-31T00:00:00");
    row("guid without braces", DataType::adGUID, "01234567-89AB-CDEF-0123-456789ABCDEF");
    row("guid short", DataType::adGUID, "{01234567-89AB-CDEF-0123-456789ABCDE}");
    row("guid not hex first", DataType::adGUID, "{g1234567-89AB-CDEF-0123-456789ABCDEF}");
    row("guid not hex last", DataType::adGUID, "{01234567-89AB-CDEF-0123-456789ABCDEg}");
    // The dash is moved by one place, so the length, the braces and the number of hex digits are
    // all still right. A check of the dash positions is what refuses it.
    row("guid dash misplaced", DataType::adGUID, "{01234567-89AB-CDEF-01234-56789ABCDEF}");
    row("guid not hex in the second group", DataType::adGUID,
        "{01234567-89xB-CDEF-0123-456789ABCDEF}");
    row("guid not hex in the third group", DataType::adGUID,
        "{01234567-89AB-CDEx-0123-456789ABCDEF}");
    row("guid not hex in the fourth group", DataType::adGUID,
        "{01234567-89AB-CDEF-x123-456789ABCDEF}");
    row("binary odd", DataType::adVarBinary, "abc");
    row("binary not hex", DataType::adVarBinary, "zz");
}

void TestXmlValues::refused() {
    QFETCH(DataType, type);
    QFETCH(QString, text);
    try {
        ado::parseValueText(text, field(type));
        QFAIL("the text was accepted");
    } catch (const com::ComError& e) {
        // The message must quote the offending text unchanged and, in the next check, name the
        // column in quotes, so that a user can find the bad value in a file.
        QVERIFY2(e.description().contains(QLatin1Char('"') + text + QLatin1Char('"')),
                 qPrintable(e.description()));
        QVERIFY2(e.description().contains(QStringLiteral("\"Importe\"")),
                 qPrintable(e.description()));
    }
}

void TestXmlValues::exactValues() {
    // Currency and decimals are exact: no binary floating point in between.
    const ado::FieldValue c =
        ado::parseValueText(QStringLiteral("0.1"), field(DataType::adCurrency));
    // 0.1 has no exact binary form, but in ten-thousandths it is exactly 1000 units.
    QCOMPARE(c.toCurrency().units, std::int64_t(1000));
    const ado::FieldValue d = ado::parseValueText(QStringLiteral("-12345678901234567890.12"),
                                                  field(DataType::adNumeric, 2));
    QCOMPARE(d.toDecimal().scale, std::uint8_t(2));
    // There is no literal for a 128-bit integer, so the mantissa is put together in parts:
    // 1234567890123456789 * 1000 + 12 is 1234567890123456789012, the digits of the text without
    // its point. It needs more than 64 bits.
    const __int128 expected = -(static_cast<__int128>(1234567890123456789LL) * 1000 + 12);
    QVERIFY(d.toDecimal().mantissa == expected);
    // Currency rounds half to even past four decimals.
    QCOMPARE(ado::parseValueText(QStringLiteral("0.00005"), field(DataType::adCurrency))
                 .toCurrency()
                 .units,
             std::int64_t(0));
    // 0.00005 above is half a unit and goes down to 0, while 0.00015 is one and a half units and
    // goes up to 2. Both ties end on the even neighbour, which rounding half up or truncation
    // would not give for the pair.
    QCOMPARE(ado::parseValueText(QStringLiteral("0.00015"), field(DataType::adCurrency))
                 .toCurrency()
                 .units,
             std::int64_t(2));
}

void TestXmlValues::doublesAsEverPrinted() {
    // Common doubles are printed from digits computed in integers, the others by to_chars: both
    // spell every double as to_chars(general, 17) does, the exponent as E, a sign and no
    // leading zeros.
    const auto reference = [](double v) {
        char buf[64];
        const char* end =
            std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17).ptr;
        QByteArray text(buf, end - buf);
        const qsizetype e = text.indexOf('e');
        if (e < 0)
            return text;
        // Skips the e and the sign, then the zeros that to_chars pads a short exponent with, but
        // leaves at least one digit. So 1.0000000000000001e-05 becomes 1.0000000000000001E-5.
        qsizetype digits = e + 2;
        while (text[digits] == '0' && digits + 1 < text.size())
            ++digits;
        return text.left(e) + 'E' + text[e + 1] + text.mid(digits);
    };
    const ado::FieldInfo f = field(DataType::adDouble);
    // The seed is fixed and the standard defines the generator's sequence, so a failure comes back
    // on the next run with the same values.
    std::mt19937_64 random(16);
    QList<double> values;
    for (int i = 0; i < 100000; ++i) {
        // Any bits; bits around the common range; amounts with cents; whole numbers.
        const std::uint64_t bits = random();
        values << std::bit_cast<double>(bits);
        const std::uint64_t exponent = 1023 - 16 + (bits >> 58); // 2^-16 to 2^47
        // The mask keeps the sign and the 52 mantissa bits and clears the 11 exponent bits, which
        // are then filled with the chosen biased exponent.
        values << std::bit_cast<double>((bits & 0x800FFFFFFFFFFFFFull) | (exponent << 52));
        values << double(std::int64_t(bits % 100000000000)) / 100;
        // The shift leaves 54 bits, so these whole numbers pass 2^53, where the conversion to
        // double starts to round.
        values << double(std::int64_t(bits >> 10)) * ((bits & 1) ? 1 : -1);
    }
    // Here the printed form changes. General format with 17 digits goes over to an exponent below
    // 1E-4 and from 1E17 on: the double just under 1E17 is written 99999999999999984, and 1E17
    // itself 1E+17. The neighbours of each edge cover both sides.
    for (double edge : {1E-4, 1E-5, 1E16, 1E17, 9.9999999999999999E16, 0.1, 0.5, 1.0, 2.0, 10.0,
                        123456789012345678.0, 0.0, -0.0, 5E-324}) {
        values << edge << -edge << std::nextafter(edge, 0.0) << std::nextafter(edge, 1E300);
    }
    for (const double v : values) {
        // Random bits also produce infinities and NaNs, which the text format has no form for:
        // refused_data() has both refused on reading.
        if (!std::isfinite(v))
            continue;
        const QByteArray expected = reference(v);
        const QString got = written(ado::FieldValue(v), f);
        if (got.toUtf8() != expected)
            QFAIL(qPrintable(
                QStringLiteral("%1 written as %2").arg(QString::fromUtf8(expected), got)));
    }
}

// The exact column fixes which texts doubleFromPlainDecimal takes, and false is not an error: the
// number is then left to from_chars. In these rows it takes plain decimals of 3 to 19 characters,
// with digits on both sides of one point that comes no later than the eighth byte, and no
// exponent.
void TestXmlValues::doublesReadAsFromChars_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("exact"); // read in integers, without from_chars
    auto row = [](const char* name, const char* text, bool exact) {
        QTest::newRow(name) << QString::fromUtf8(text) << exact;
    };
    row("17 digits as written", "433.50840585044125", true);
    row("negative", "-433.50840585044125", true);
    row("seven digits before the point", "1234567.8901234567", true);
    row("point at the ninth byte", "12345678.901234567", false);
    row("nineteen characters", "0.12345678901234567", true);
    row("twenty characters", "0.123456789012345678", false);
    row("nine characters", "1.2345678", true);
    row("eight characters", "12345.67", true);
    row("three characters", "0.5", true);
    row("short and negative", "-3.75", true);
    row("short negative zero", "-0.0", true);
    row("short, point last", "1234.", false);
    row("short, two points", "1.2.3", false);
    row("short, a letter", "1.2x5", false);
    row("short, an exponent", "4.01e25", false);
    row("short, no point", "1234567", false);
    row("two characters", "-1.", false);
    // Without the point the digits make 5E16, above 2^53, so they do not fit every double exactly.
    // The quotient is still exactly 0.5, and the row must not be rounded away from it.
    row("exact half past 2^53", "0.50000000000000000", true);
    row("exact quarter past 2^53", "1.2500000000000000", true);
    row("negative zero with decimals", "-0.00000000", true);
    row("leading zeros", "000123.4500", true);
    row("a letter in the first eight", "43x.50840585044125", false);
    row("a letter in the middle", "433.5084x585044125", false);
    row("a letter in the tail", "433.5084058504412x", false);
    row("a space inside", "433.50840 85044125", false);
    row("two points", "1.2.34567890", false);
    row("a second point late", "1.234567890.12", false);
    row("whole number", "42", false);
    row("negative zero", "-0", false);
    row("zero of any exponent", "-0.000E+300", false);
    // 9007199254740993 lies halfway between two doubles and goes down to ...992. The next row,
    // ...995, lies halfway as well and goes up to ...996. In both the even mantissa wins.
    row("2^53 + 1 to even, down", "9007199254740993", false);
    row("2^53 + 3 to even, up", "9007199254740995", false);
    row("halfway at .5 to even", "4503599627370496.5", false);
    row("halfway at .125 in 19 digits", "1125899906842624.125", false);
    // The value is 90071992547409928. Doubles there are 16 apart, and it lies 8 above
    // 90071992547409920, so it is a tie that shows only after the exponent has been applied.
    row("halfway of a product to even", "9007199254740992.8E1", false);
    row("twenty digits", "99999999999999999999", false);
    row("exponent", "1.2345678901234567E-11", false);
    row("largest double", "1.7976931348623157E+308", false);
    row("past the largest double", "1.7976931348623159E+308", false);
    row("smallest normal", "2.2250738585072014E-308", false);
    row("subnormal", "4.9406564584124654E-324", false);
    row("below the smallest subnormal", "1E-400", false);
    row("point without digits after", "12345678.", false);
    row("point first", "-.50840585044125", false);
    row("sign alone", "-", false);
    row("exponent without digits", "1E+", false);
    row("a time for a number", "12:30", false);
}

void TestXmlValues::doublesReadAsFromChars() {
    QFETCH(QString, text);
    QFETCH(bool, exact);
    const std::string t = text.toStdString();
    bool taken = false;
    const QString fault = readAsFromChars(t, &taken);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    // Correct bits alone would not show that the exact reading had stopped taking a text, since
    // declining is no fault to readAsFromChars(). Comparing the flag makes a change in what it
    // takes visible in either direction.
    QCOMPARE(taken, exact);
    const QString fieldFault = fieldReadsAsFromChars(t);
    QVERIFY2(fieldFault.isEmpty(), qPrintable(fieldFault));
}

void TestXmlValues::randomDoublesReadAsFromChars() {
    std::mt19937_64 random(1616);
    const auto check = [](const std::string& text) {
        const QString fault = readAsFromChars(text);
        if (!fault.isEmpty())
            QFAIL(qPrintable(fault));
    };
    char buf[64];
    for (int i = 0; i < 1000000; ++i) {
        // Doubles as the writer prints them (17 digits) and at their shortest, of any bits and
        // of the common range.
        const std::uint64_t bits = random();
        const std::uint64_t exponent = 1023 - 14 + (bits >> 58) % 40; // 2^-14 to 2^25
        for (const double v :
             {std::bit_cast<double>(bits),
              std::bit_cast<double>((bits & 0x800FFFFFFFFFFFFFull) | (exponent << 52))}) {
            if (!std::isfinite(v))
                continue;
            // The expected value is what from_chars makes of the printed text, not v itself, so
            // the check holds for any text, whether or not it leads back to v.
            check(std::string(buf,
                              std::to_chars(buf, buf + 64, v, std::chars_format::general, 17).ptr));
            check(std::string(buf, std::to_chars(buf, buf + 64, v).ptr));
        }
    }
    for (int i = 0; i < 250000; ++i) {
        // The nearest texts of 19, 18 and 17 characters to halfway points between doubles of
        // 2^-14 to 2^23 (the halfway point exact in a long double), and their neighbours in the
        // last digit.
        const std::uint64_t bits = random();
        const std::uint64_t exponent = 1023 - 14 + (bits >> 59); // 2^-14 to 2^17
        const double v = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFull) | (exponent << 52));
        // The middle of two adjacent doubles needs 54 mantissa bits, one more than a double has.
        // Computed in double it would round to one of the two and the text would no longer be near
        // a tie.
        const long double mid =
            (static_cast<long double>(v) + static_cast<long double>(std::nextafter(v, 1E300))) / 2;
        const int integerDigits = v < 1 ? 1 : int(std::log10(v)) + 1;
        // The length counts the point, so the decimals are length - 1 - integerDigits: 15 of them
        // for a value of three integer digits at 19 characters. Below 1 the zero before the point
        // counts as the one integer digit.
        for (int length = 17; length <= 19; ++length) {
            std::string text(buf, std::to_chars(buf, buf + 64, mid, std::chars_format::fixed,
                                                length - 1 - integerDigits)
                                      .ptr);
            check(text);
            // A last digit of 9 is not raised and one of 0 is not lowered, as the character would
            // stop being a digit. The raised digit is put back first, so that both neighbours are
            // taken from the same text.
            if (text.back() < '9') {
                ++text.back();
                check(text);
                --text.back();
            }
            if (text.back() > '0') {
                --text.back();
                check(text);
            }
        }
        // Values exact in binary, m / 2^j, written out to as many decimals as fit 19
        // characters: many fall where the product cannot tell and the quotient decides.
        const int j = 1 + int((bits >> 20) % 17);
        const double exact = std::ldexp(double(bits >> 40), -j);
        const int exactDigits = exact < 1 ? 1 : int(std::log10(exact)) + 1;
        // m / 2^j needs at most j decimals, so starting at j keeps every text exact, and 18 -
        // exactDigits keeps it within 19 characters. For 0.75 with j = 2 the texts run from 0.75
        // to 0.75000000000000000. When j is larger than the limit the loop does not run.
        for (int decimals = j; decimals <= 18 - exactDigits; ++decimals)
            check(std::string(
                buf, std::to_chars(buf, buf + 64, exact, std::chars_format::fixed, decimals).ptr));
    }
    for (int i = 0; i < 1000000; ++i) {
        // Digit strings of any length, point and exponent.
        const std::uint64_t bits = random();
        std::string text = (bits & 1) ? "-" : "";
        const int digits = 1 + int((bits >> 1) % 22);
        // A point of 0 or of digits writes no point at all, because the loop skips position 0 and
        // ends before reaching digits. These texts therefore have a digit on each side of any
        // point.
        const int point = int((bits >> 6) % std::uint64_t(digits + 1));
        std::uint64_t more = random();
        for (int d = 0; d < digits; ++d) {
            if (d == point && d > 0)
                text += '.';
            text += char('0' + (d == 0 && (bits & 2) ? 0 : more % 10));
            // Decimal digits are peeled off one random number, and a new one is drawn when it runs
            // out, as up to 22 digits may be wanted and a 64-bit number has at most 20.
            more = more / 10 ? more / 10 : random();
        }
        if ((bits >> 12) & 1) {
            text += (bits >> 13) & 1 ? 'E' : 'e';
            const int sign = int((bits >> 14) % 3);
            text += sign == 0 ? "" : sign == 1 ? "+" : "-";
            // Exponents stay within 39 either way, so with at most 22 digits the numbers remain
            // far from overflow and underflow. Those limits are covered by the rows of
            // doublesReadAsFromChars_data().
            text += std::to_string((bits >> 16) % 40);
        }
        check(text);
        // One text in eight also goes through the whole field reader, which adds the cost of
        // building a field and a QString.
        if (i % 8 == 0) {
            const QString fault = fieldReadsAsFromChars(text);
            if (!fault.isEmpty())
                QFAIL(qPrintable(fault));
        }
    }
}

// Runs the slots with a QCoreApplication, so no display is needed. The .moc file has to be
// included after the class, because a class with Q_OBJECT declared in a .cpp file gets its
// meta-object code that way.
QTEST_GUILESS_MAIN(TestXmlValues)
#include "test_xml_values.moc"
