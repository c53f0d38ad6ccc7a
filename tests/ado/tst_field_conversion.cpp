/*
 * Exercises the conversion of a value to the kind, range, scale and size of a database field. Each
 * table of rows is fed to a slot that builds a field from the row's type, size, precision and
 * scale, passes the value through `convertToField`, and checks either the exact result or the
 * description of the `ComError` it throws. Further slots send values out to text and back, repeat
 * two of the tables under a C locale with a decimal comma, and check the field descriptions and
 * the OLE date functions. The builders in the anonymous namespace supply the fields, decimals and
 * dates that the rows use.
 */
#include "FieldBuilders.h"
#include "ado/FieldConversion.h"
#include "ado/FieldDescription.h"
#include "com/ComError.h"

#include <QRegularExpression>
#include <QTest>

#include <clocale>
#include <string>

using namespace ado;

// Lets these two types be column types in the data tables, where values travel through Qt's
// metatype system. The macro has to stand at global scope, before the slots that use the types.
Q_DECLARE_METATYPE(ado::FieldValue)
Q_DECLARE_METATYPE(ado::DataType)

namespace {

// Builds the field that a conversion aims at. It is nullable whatever `attributes` says, because
// both null flags are OR-ed in, so a null input is not refused for lack of them. The defaults of
// zero let a row state just what matters to its type.
FieldInfo field(DataType type, std::int64_t size = 0, int precision = 0, int scale = 0,
                std::uint32_t attributes = 0) {
    FieldInfo f = support::numericField(QStringLiteral("Campo"), type, precision, scale,
                                        attributes | adFldIsNullable | adFldMayBeNull);
    // The size is set separately because the shared builder is given no size. For texts the tables
    // treat it as UTF-16 units, for binaries as bytes.
    f.definedSize = size;
    return f;
}

// Builds mantissa / 10^scale: `dec(-15, 1)` is -1.5 and `dec(123456, 2)` is 1234.56. The mantissa
// keeps its sign and `negative` repeats it, so the two agree, and zero is not negative. The scale
// is narrowed to eight bits without a check.
Decimal dec(__int128 mantissa, int scale) {
    Decimal d;
    d.mantissa = mantissa;
    d.scale = std::uint8_t(scale);
    d.negative = mantissa < 0;
    return d;
}

// Builds a date and time, at midnight unless told otherwise. The parts are narrowed and stored
// without validation, so an impossible date can be built and handed to the conversion.
DateTime dt(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, unsigned ns = 0) {
    return DateTime{std::int16_t(y),
                    std::uint8_t(mo),
                    std::uint8_t(d),
                    std::uint8_t(h),
                    std::uint8_t(mi),
                    std::uint8_t(s),
                    ns};
}

// One value shared by the GUID rows. It is written here in lower case while the text rows expect
// upper case with braces, which shows that the letters' case comes from the conversion and not
// from this literal.
const QUuid guid("{01234567-89ab-cdef-0123-456789abcdef}");

// The types that hold no values of their own.
const DataType valueLessTypes[] = {
    DataType::adEmpty,       DataType::adIDispatch, DataType::adError,      DataType::adIUnknown,
    DataType::adUserDefined, DataType::adChapter,   DataType::adPropVariant};

// The process's C locale set to a Spanish one (decimal comma) while it lives; the earlier one is
// put back at the end. `active` is false when no Spanish locale is installed.
class SpanishCLocale {
public:
    // The name of the earlier locale is copied into a string before the first change, since the
    // pointer that `setlocale` returns may refer to storage that a later call overwrites.
    SpanishCLocale()
        : earlier_(std::setlocale(LC_ALL, nullptr)) {
        // The same locale goes by different spellings of its encoding on different systems. The
        // first name that can be set wins and the loop stops there.
        for (const char* name : {"es_AR.UTF-8", "es_ES.UTF-8", "es_AR.utf8", "es_ES.utf8"})
            if (std::setlocale(LC_ALL, name)) {
                // Asks the locale in force for its decimal point instead of trusting its name, so
                // `active` stays false if the locale writes a point. Wrapping the comma in a
                // `std::string` makes this compare characters and not pointers.
                active = std::localeconv()->decimal_point == std::string(",");
                break;
            }
    }
    // Restores in the destructor so that a test slot that returns early, on a failed check or a
    // skip, still leaves the process with its earlier locale for the slots that follow.
    ~SpanishCLocale() { std::setlocale(LC_ALL, earlier_.c_str()); }
    bool active = false;

private:
    std::string earlier_;
};

} // namespace

// QtTest runs each private slot as a test and calls the slot of the same name plus `_data` first
// to fill its table. The slot then runs once per row, so renaming one of a pair cuts it off from
// its rows.
class TestFieldConversion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Values that fit, converted to the kind the field stores.
    void converts_data() {
        // The values in each row must follow the order and the exact types of these columns. That
        // is why sizes are written as `4ll`: QtTest checks the type of each cell, and a plain `4`
        // is an int, not a `qint64`.
        QTest::addColumn<FieldValue>("input");
        QTest::addColumn<DataType>("type");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("precision");
        QTest::addColumn<int>("scale");
        QTest::addColumn<FieldValue>("expected");

        using T = DataType;
        // A default-constructed value is null. Null must come through as null for a number and for
        // a text field alike, not as zero or some text.
        const FieldValue null;
        QTest::newRow("null stays null") << null << T::adInteger << 4ll << 0 << 0 << null;
        QTest::newRow("null into text") << null << T::adVarWChar << 5ll << 0 << 0 << null;
        // Integers with the bounds of each type.
        QTest::newRow("tinyint min")
            << FieldValue(-128) << T::adTinyInt << 1ll << 0 << 0 << FieldValue(-128);
        QTest::newRow("utinyint max") << FieldValue(255) << T::adUnsignedTinyInt << 1ll << 0 << 0
                                      << FieldValue(std::uint64_t(255));
        QTest::newRow("smallint max")
            << FieldValue(32767) << T::adSmallInt << 2ll << 0 << 0 << FieldValue(32767);
        QTest::newRow("int min") << FieldValue(std::int64_t(INT32_MIN)) << T::adInteger << 4ll << 0
                                 << 0 << FieldValue(INT32_MIN);
        QTest::newRow("uint max") << FieldValue(std::int64_t(UINT32_MAX)) << T::adUnsignedInt << 4ll
                                  << 0 << 0 << FieldValue(std::uint64_t(UINT32_MAX));
        QTest::newRow("ubigint max") << FieldValue(std::uint64_t(UINT64_MAX)) << T::adUnsignedBigInt
                                     << 8ll << 0 << 0 << FieldValue(std::uint64_t(UINT64_MAX));
        QTest::newRow("bigint from unsigned")
            << FieldValue(std::uint64_t(5)) << T::adBigInt << 8ll << 0 << 0 << FieldValue(5);
        // A tie goes to the even neighbour: 2.5 lies between 2 and 3 and gives 2, while 3.5 in the
        // next row gives 4. Rounding halves away from zero would pass the second row but fail the
        // first.
        QTest::newRow("double rounds half even")
            << FieldValue(2.5) << T::adInteger << 4ll << 0 << 0 << FieldValue(2);
        QTest::newRow("double rounds half even up")
            << FieldValue(3.5) << T::adInteger << 4ll << 0 << 0 << FieldValue(4);
        // A `Currency` holds ten-thousandths, so 12345 is 1.2345 and rounds to 1.
        QTest::newRow("currency to int")
            << FieldValue(Currency{12345}) << T::adInteger << 4ll << 0 << 0 << FieldValue(1);
        QTest::newRow("decimal to int")
            << FieldValue(dec(-15, 1)) << T::adSmallInt << 2ll << 0 << 0 << FieldValue(-2);
        // True becomes -1, the Automation form of a Boolean with all bits set, and not the 1 that
        // a C++ cast would give.
        QTest::newRow("true to int")
            << FieldValue(true) << T::adInteger << 4ll << 0 << 0 << FieldValue(-1);
        // Currency: exact ten-thousandths.
        QTest::newRow("int to currency")
            << FieldValue(12) << T::adCurrency << 8ll << 0 << 0 << FieldValue(Currency{120000});
        QTest::newRow("double to currency") << FieldValue(1234.56) << T::adCurrency << 8ll << 0 << 0
                                            << FieldValue(Currency{12345600});
        // 0.00005 is half of one ten-thousandth. Scaled by 10000 it is 0.5, a tie between 0 and 1,
        // and the even one is 0.
        QTest::newRow("double to currency half even")
            << FieldValue(0.00005) << T::adCurrency << 8ll << 0 << 0 << FieldValue(Currency{0});
        // 1234.56789 has one decimal more than a currency holds: 12345678.9 ten-thousandths round
        // to 12345679.
        QTest::newRow("decimal to currency") << FieldValue(dec(123456789, 5)) << T::adCurrency
                                             << 8ll << 0 << 0 << FieldValue(Currency{12345679});
        QTest::newRow("currency max") << FieldValue(dec(INT64_MAX, 4)) << T::adCurrency << 8ll << 0
                                      << 0 << FieldValue(Currency{INT64_MAX});
        // The lowest amount is tested apart from the highest because its magnitude is one larger
        // than `INT64_MAX`. Code that converts the magnitude in 64 signed bits and then negates it
        // would overflow here.
        QTest::newRow("currency min") << FieldValue(dec(INT64_MIN, 4)) << T::adCurrency << 8ll << 0
                                      << 0 << FieldValue(Currency{INT64_MIN});
        // Decimals stay exact.
        QTest::newRow("numeric takes field scale") << FieldValue(dec(15, 1)) << T::adNumeric << 19ll
                                                   << 10 << 4 << FieldValue(dec(15000, 4));
        // 1.23455 at scale 4 is 12345.5 units, a tie, and 12346 is the even neighbour. The row
        // before goes the other way: 1.5 is widened to 15000 at scale 4, because an `adNumeric`
        // value takes the scale of its field.
        QTest::newRow("numeric rounds to scale") << FieldValue(dec(123455, 5)) << T::adNumeric
                                                 << 19ll << 10 << 4 << FieldValue(dec(12346, 4));
        QTest::newRow("currency to numeric") << FieldValue(Currency{-12345}) << T::adNumeric << 19ll
                                             << 18 << 2 << FieldValue(dec(-123, 2));
        // Unlike `adNumeric`, an `adDecimal` field drops trailing zeros instead of filling up to
        // its scale: 1.2300 becomes 123 at scale 2 although the field says 4.
        QTest::newRow("decimal shortest") << FieldValue(dec(12300, 4)) << T::adDecimal << 16ll << 28
                                          << 4 << FieldValue(dec(123, 2));
        // The result is one tenth exactly, not the long binary expansion of the double 0.1. The
        // field's scale of 0 does not round it to a whole number either.
        QTest::newRow("double to decimal")
            << FieldValue(0.1) << T::adDecimal << 16ll << 28 << 0 << FieldValue(dec(1, 1));
        QTest::newRow("int to decimal")
            << FieldValue(-42) << T::adDecimal << 16ll << 28 << 0 << FieldValue(dec(-42, 0));
        // 2^96 - 1 is the largest mantissa that a 96-bit decimal holds, a number of 29 digits,
        // hence the precision of 29. The shift is done in `__int128` because 2^96 does not fit in
        // 64 bits.
        QTest::newRow("decimal 96 bits")
            << FieldValue(dec((__int128(1) << 96) - 1, 0)) << T::adDecimal << 16ll << 29 << 0
            << FieldValue(dec((__int128(1) << 96) - 1, 0));
        // Doubles and singles.
        QTest::newRow("currency to double")
            << FieldValue(Currency{15000}) << T::adDouble << 8ll << 0 << 0 << FieldValue(1.5);
        QTest::newRow("decimal to double")
            << FieldValue(dec(1, 1)) << T::adDouble << 8ll << 0 << 0 << FieldValue(0.1);
        // The value is rounded to single precision but still held as a double, so the expected
        // value goes through `0.1f` and back. Comparing with plain 0.1 would fail.
        QTest::newRow("single rounds")
            << FieldValue(0.1) << T::adSingle << 4ll << 0 << 0 << FieldValue(double(0.1f));
        // Booleans: nonzero is true.
        QTest::newRow("int to bool")
            << FieldValue(2) << T::adBoolean << 2ll << 0 << 0 << FieldValue(true);
        QTest::newRow("zero to bool")
            << FieldValue(0.0) << T::adBoolean << 2ll << 0 << 0 << FieldValue(false);
        // 0.001 counts as true. The test for nonzero has to come before any rounding to an
        // integer, which would turn it into 0 and so into false.
        QTest::newRow("decimal to bool")
            << FieldValue(dec(1, 3)) << T::adBoolean << 2ll << 0 << 0 << FieldValue(true);
        // Dates.
        QTest::newRow("date kept") << FieldValue(dt(2026, 6, 12, 14, 30, 15)) << T::adDate << 16ll
                                   << 0 << 0 << FieldValue(dt(2026, 6, 12, 14, 30, 15));
        // In an OLE serial the whole part counts days from 1899-12-30 and the fraction is the time
        // of day, counted forward even when the serial is negative. So -1.5 is one day back,
        // 1899-12-29, at 12:00, not a day and a half back.
        QTest::newRow("ole serial")
            << FieldValue(-1.5) << T::adDate << 16ll << 0 << 0 << FieldValue(dt(1899, 12, 29, 12));
        QTest::newRow("ole zero") << FieldValue(0) << T::adDate << 16ll << 0 << 0
                                  << FieldValue(dt(1899, 12, 30));
        QTest::newRow("dbdate drops time") << FieldValue(dt(2026, 1, 2, 3, 4, 5)) << T::adDBDate
                                           << 6ll << 0 << 0 << FieldValue(dt(2026, 1, 2));
        // A time alone still needs a date to sit on, and takes 1899-12-30, the day of OLE serial
        // 0.
        QTest::newRow("dbtime drops date")
            << FieldValue(dt(2026, 1, 2, 3, 4, 5)) << T::adDBTime << 6ll << 0 << 0
            << FieldValue(dt(1899, 12, 30, 3, 4, 5));
        QTest::newRow("timestamp keeps fraction")
            << FieldValue(dt(2026, 1, 2, 3, 4, 5, 123000000)) << T::adDBTimeStamp << 16ll << 0 << 0
            << FieldValue(dt(2026, 1, 2, 3, 4, 5, 123000000));
        // GUIDs and binaries.
        QTest::newRow("guid") << FieldValue(guid) << T::adGUID << 16ll << 0 << 0
                              << FieldValue(guid);
        QTest::newRow("varbinary") << FieldValue(QByteArray("\x01\x02", 2)) << T::adVarBinary << 4ll
                                   << 0 << 0 << FieldValue(QByteArray("\x01\x02", 2));
        // A fixed-length binary is filled up with zero bytes to the field's size, here from one
        // byte to three. The lengths are given explicitly because a `QByteArray` built from the
        // literal alone would stop at the first zero byte.
        QTest::newRow("binary padded") << FieldValue(QByteArray("\x01", 1)) << T::adBinary << 3ll
                                       << 0 << 0 << FieldValue(QByteArray("\x01\0\0", 3));
        // Texts.
        QTest::newRow("text fits")
            << FieldValue("abc") << T::adVarWChar << 3ll << 0 << 0 << FieldValue("abc");
        QTest::newRow("empty text is not null")
            << FieldValue("") << T::adVarWChar << 3ll << 0 << 0 << FieldValue("");
        QTest::newRow("fixed text padded")
            << FieldValue("ab") << T::adWChar << 4ll << 0 << 0 << FieldValue("ab  ");
        QTest::newRow("fixed empty padded")
            << FieldValue("") << T::adChar << 2ll << 0 << 0 << FieldValue("  ");
        // Sizes count UTF-16 units, also for a text kept as it is held.
        QTest::newRow("accented text fits")
            << FieldValue("ñandú") << T::adVarWChar << 5ll << 0 << 0 << FieldValue("ñandú");
        // The emoji is a surrogate pair and counts as two units, so 2 + 2 fills the four exactly
        // and no space is added. In the next row the pair alone leaves room for one space in
        // three.
        QTest::newRow("pair fills fixed text")
            << FieldValue("😀ab") << T::adWChar << 4ll << 0 << 0 << FieldValue("😀ab");
        QTest::newRow("pair padded")
            << FieldValue("😀") << T::adWChar << 3ll << 0 << 0 << FieldValue("😀 ");
        // The field's size of 10 is no limit for a long text type: all 5000 characters are kept.
        QTest::newRow("long text unbounded") << FieldValue(QString(5000, 'x')) << T::adLongVarWChar
                                             << 10ll << 0 << 0 << FieldValue(QString(5000, 'x'));
        QTest::newRow("int to text")
            << FieldValue(-42) << T::adVarWChar << 10ll << 0 << 0 << FieldValue("-42");
        QTest::newRow("currency to text") << FieldValue(Currency{12345600}) << T::adVarWChar << 20ll
                                          << 0 << 0 << FieldValue("1234.56");
        QTest::newRow("numeric to text")
            << FieldValue(dec(-5, 3)) << T::adVarWChar << 20ll << 0 << 0 << FieldValue("-0.005");
        QTest::newRow("bool to text")
            << FieldValue(true) << T::adVarWChar << 20ll << 0 << 0 << FieldValue("True");
        QTest::newRow("double to text")
            << FieldValue(0.1) << T::adVarWChar << 20ll << 0 << 0 << FieldValue("0.1");
        QTest::newRow("date to text") << FieldValue(dt(2026, 6, 12, 14, 30, 15)) << T::adVarWChar
                                      << 20ll << 0 << 0 << FieldValue("2026-06-12T14:30:15");
        // The text has 38 characters and the field's size is 0, so for `adBSTR` a size of zero
        // does not mean that nothing fits.
        QTest::newRow("guid to text") << FieldValue(guid) << T::adBSTR << 0ll << 0 << 0
                                      << FieldValue("{01234567-89AB-CDEF-0123-456789ABCDEF}");
        QTest::newRow("binary to text") << FieldValue(QByteArray("\xab\x01", 2)) << T::adVarWChar
                                        << 20ll << 0 << 0 << FieldValue("ab01");
        QTest::newRow("variant stores text")
            << FieldValue(-1234.5) << T::adVariant << 0ll << 0 << 0 << FieldValue("-1234.5");
        // Texts into typed fields, through the format's text form.
        QTest::newRow("text to int")
            << FieldValue("-2147483648") << T::adInteger << 4ll << 0 << 0 << FieldValue(INT32_MIN);
        QTest::newRow("text to currency") << FieldValue("1234.56") << T::adCurrency << 8ll << 0 << 0
                                          << FieldValue(Currency{12345600});
        QTest::newRow("text to numeric")
            << FieldValue("12.5") << T::adNumeric << 19ll << 10 << 2 << FieldValue(dec(1250, 2));
        QTest::newRow("text to bool")
            << FieldValue("True") << T::adBoolean << 2ll << 0 << 0 << FieldValue(true);
        QTest::newRow("text to date") << FieldValue("2001-02-03T04:05:06") << T::adDate << 16ll << 0
                                      << 0 << FieldValue(dt(2001, 2, 3, 4, 5, 6));
        QTest::newRow("text to guid") << FieldValue("{01234567-89AB-CDEF-0123-456789ABCDEF}")
                                      << T::adGUID << 16ll << 0 << 0 << FieldValue(guid);
        QTest::newRow("text to binary") << FieldValue("ab01") << T::adVarBinary << 8ll << 0 << 0
                                        << FieldValue(QByteArray("\xab\x01", 2));
        // A type without values of its own holds a text as it is given, even one that reads as
        // a number: what a file gives it goes back to a file unchanged.
        for (const DataType type : valueLessTypes) {
            // Putting the type's name into the row's name tells which type failed. The array is
            // shared with the refusals below, so a type added to it is covered on both sides: it
            // must keep a text and refuse other kinds.
            const QByteArray name = dataTypeName(type).toLatin1();
            QTest::newRow(name + " keeps a text")
                << FieldValue("abc") << type << 0ll << 0 << 0 << FieldValue("abc");
            QTest::newRow(name + " keeps a number's text")
                << FieldValue(" 12 ") << type << 0ll << 0 << 0 << FieldValue(" 12 ");
        }
    }
    void converts() {
        QFETCH(FieldValue, input);
        QFETCH(DataType, type);
        QFETCH(qint64, size);
        QFETCH(int, precision);
        QFETCH(int, scale);
        QFETCH(FieldValue, expected);
        const FieldValue got = convertToField(input, field(type, size, precision, scale));
        QVERIFY2(
            got == expected,
            qPrintable(
                QStringLiteral("got \"%1\" (kind %2)").arg(valueToText(got)).arg(int(got.kind()))));
        // Converting again changes nothing.
        QVERIFY(convertToField(got, field(type, size, precision, scale)) == got);
    }

    // Values that do not fit raise an error naming the value and the field; nothing else.
    // The same tables under a C locale that writes numbers with a decimal comma: no conversion
    // between text and numbers may follow the process locale.
    void convertsUnderSpanishLocale_data() { converts_data(); }
    // The locale object is built before the shared slot is called and lives until this one
    // returns, so both conversions in `converts` run under the decimal comma. The rows are the
    // same, so 1234.56 must still be written and read with a point.
    void convertsUnderSpanishLocale() {
        const SpanishCLocale spanish;
        if (!spanish.active)
            QSKIP("no Spanish locale is installed (scripts/install-deps.sh generates es_AR.UTF-8)");
        converts();
    }

    // Each row gives a value just outside what its field takes, or of a kind that has no meaning
    // there. A conversion that clamped, truncated or wrapped the value instead of throwing would
    // fail its row.
    void rejects_data() {
        QTest::addColumn<FieldValue>("input");
        QTest::addColumn<DataType>("type");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("precision");
        QTest::addColumn<int>("scale");
        // Holds the start of the value's text as the message should quote it. It is matched right
        // after an opening quote but not up to the closing one, so "1600-12-31" also accepts a
        // message that goes on with a time.
        QTest::addColumn<QString>("shown");

        using T = DataType;
        QTest::newRow("tinyint over") << FieldValue(128) << T::adTinyInt << 1ll << 0 << 0 << "128";
        QTest::newRow("tinyint under")
            << FieldValue(-129) << T::adTinyInt << 1ll << 0 << 0 << "-129";
        QTest::newRow("utinyint negative")
            << FieldValue(-1) << T::adUnsignedTinyInt << 1ll << 0 << 0 << "-1";
        QTest::newRow("smallint over")
            << FieldValue(32768) << T::adSmallInt << 2ll << 0 << 0 << "32768";
        // The limit is widened before 1 is added, since the sum would overflow in the narrower
        // type. The rows below do the same with `uint64_t` and `__int128` where 64 signed bits are
        // not enough.
        QTest::newRow("int over") << FieldValue(std::int64_t(INT32_MAX) + 1) << T::adInteger << 4ll
                                  << 0 << 0 << "2147483648";
        QTest::newRow("uint over") << FieldValue(std::int64_t(UINT32_MAX) + 1) << T::adUnsignedInt
                                   << 4ll << 0 << 0 << "4294967296";
        QTest::newRow("bigint over") << FieldValue(std::uint64_t(INT64_MAX) + 1) << T::adBigInt
                                     << 8ll << 0 << 0 << "9223372036854775808";
        QTest::newRow("ubigint negative")
            << FieldValue(-1) << T::adUnsignedBigInt << 8ll << 0 << 0 << "-1";
        QTest::newRow("nan to int")
            << FieldValue(std::nan("")) << T::adInteger << 4ll << 0 << 0 << "";
        QTest::newRow("currency over") << FieldValue(dec(__int128(INT64_MAX) + 1, 4))
                                       << T::adCurrency << 8ll << 0 << 0 << "922337203685477.5808";
        // 1E+15 is 10^19 ten-thousandths, above the 64-bit maximum of about 9.22 * 10^18. The
        // check must come before the cast, because converting an out-of-range double to an integer
        // is undefined in C++.
        QTest::newRow("double currency over")
            << FieldValue(1e15) << T::adCurrency << 8ll << 0 << 0 << "1E+15";
        QTest::newRow("numeric precision")
            << FieldValue(dec(123456, 2)) << T::adNumeric << 19ll << 5 << 2 << "1234.56";
        // The value has four digits and the precision is five, yet it does not fit: at scale 2 it
        // becomes 1000.00, which needs six. The digits have to be counted after the scale is
        // applied.
        QTest::newRow("numeric precision by scale")
            << FieldValue(1000) << T::adNumeric << 19ll << 5 << 2 << "1000";
        QTest::newRow("decimal over 96 bits")
            << FieldValue(dec(__int128(1) << 96, 0)) << T::adDecimal << 16ll << 29 << 0 << "";
        QTest::newRow("single over") << FieldValue(1e39) << T::adSingle << 4ll << 0 << 0 << "1E+39";
        QTest::newRow("guid to int") << FieldValue(guid) << T::adInteger << 4ll << 0 << 0 << "";
        // A binary is shown as hexadecimal, so the letter x, byte 0x78, appears as 78.
        QTest::newRow("binary to double")
            << FieldValue(QByteArray("x")) << T::adDouble << 8ll << 0 << 0 << "78";
        QTest::newRow("int to guid") << FieldValue(1) << T::adGUID << 16ll << 0 << 0 << "1";
        QTest::newRow("int to binary") << FieldValue(1) << T::adVarBinary << 4ll << 0 << 0 << "1";
        QTest::newRow("guid to date") << FieldValue(guid) << T::adDate << 16ll << 0 << 0 << "";
        QTest::newRow("date out of range") << FieldValue(1e7) << T::adDate << 16ll << 0 << 0 << "";
        // Uses the plain initialiser with an impossible day, since the month and day each look in
        // range on their own. The conversion has to check the day against the month.
        QTest::newRow("invalid date") << FieldValue(DateTime{2026, 2, 30, 0, 0, 0, 0}) << T::adDate
                                      << 16ll << 0 << 0 << "2026-02-30";
        QTest::newRow("filetime before 1601")
            << FieldValue(dt(1600, 12, 31)) << T::adFileTime << 16ll << 0 << 0 << "1600-12-31";
        QTest::newRow("text too long")
            << FieldValue("abcd") << T::adVarWChar << 3ll << 0 << 0 << "abcd";
        QTest::newRow("fixed text too long")
            << FieldValue("abc") << T::adChar << 2ll << 0 << 0 << "abc";
        // The text shows three symbols but takes four UTF-16 units, one more than the field's
        // three. Counting code points would let it in.
        QTest::newRow("pair makes text too long")
            << FieldValue("😀ab") << T::adVarWChar << 3ll << 0 << 0 << "😀ab";
        // A number turned into text is held to the field's size like any other text: five digits
        // in a field of four are refused, not cut.
        QTest::newRow("number too long for text")
            << FieldValue(12345) << T::adVarChar << 4ll << 0 << 0 << "12345";
        QTest::newRow("binary too long")
            << FieldValue(QByteArray("abc")) << T::adVarBinary << 2ll << 0 << 0 << "616263";
        QTest::newRow("bad text to currency")
            << FieldValue("abc") << T::adCurrency << 8ll << 0 << 0 << "abc";
        QTest::newRow("bad text to int")
            << FieldValue("12x") << T::adInteger << 4ll << 0 << 0 << "12x";
        // "300" reads well as a number and fails on the range of the type, so parsing a text does
        // not bypass the bounds check.
        QTest::newRow("text over tinyint")
            << FieldValue("300") << T::adTinyInt << 1ll << 0 << 0 << "300";
        QTest::newRow("bad text to guid")
            << FieldValue("0123") << T::adGUID << 16ll << 0 << 0 << "0123";
        QTest::newRow("unsupported type")
            << FieldValue(1) << T::adIDispatch << 4ll << 0 << 0 << "1";
        // A type without values of its own takes no value but a text.
        for (const DataType type : valueLessTypes) {
            const QByteArray name = dataTypeName(type).toLatin1();
            QTest::newRow(name + " refuses a number")
                << FieldValue(7) << type << 0ll << 0 << 0 << "7";
            QTest::newRow(name + " refuses a Boolean")
                << FieldValue(true) << type << 0ll << 0 << 0 << "True";
            QTest::newRow(name + " refuses a date")
                << FieldValue(dt(2026, 3, 1)) << type << 0ll << 0 << 0 << "2026-03-01";
        }
    }
    void rejects() {
        QFETCH(FieldValue, input);
        QFETCH(DataType, type);
        QFETCH(qint64, size);
        QFETCH(int, precision);
        QFETCH(int, scale);
        QFETCH(QString, shown);
        FieldInfo f = field(type, size, precision, scale);
        // A name other than the builder's default shows that the message takes it from the field
        // it was given.
        f.name = QStringLiteral("Importe");
        try {
            const FieldValue got = convertToField(input, f);
            QFAIL(qPrintable(QStringLiteral("accepted as \"%1\"").arg(valueToText(got))));
        } catch (const com::ComError& e) {
            // Just `ComError` is caught, so an exception of another type is not taken for a proper
            // refusal and ends up as a test failure.
            const QString text = e.description();
            QVERIFY2(text.contains(QStringLiteral("\"Importe\"")), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("\"") + shown), qPrintable(text));
            // No internal type name reaches the operator.
            static const QRegularExpression internal(QStringLiteral("\\bad[A-Z]"));
            // Looks for a word that starts with "ad" and a capital, as in `adInteger`. A Spanish
            // word such as "admite" does not match because its third letter is lower case.
            QVERIFY2(!text.contains(internal), qPrintable(text));
        }
    }

    // A value of each type, put into a text field and that text back into a field of the type,
    // is the value again: what an operator copies through a text column survives.
    void backThroughText_data() {
        QTest::addColumn<FieldValue>("value");
        QTest::addColumn<DataType>("type");
        QTest::addColumn<int>("precision");
        QTest::addColumn<int>("scale");
        using T = DataType;
        QTest::newRow("tinyint") << FieldValue(-128) << T::adTinyInt << 0 << 0;
        QTest::newRow("ubigint") << FieldValue(std::uint64_t(UINT64_MAX)) << T::adUnsignedBigInt
                                 << 0 << 0;
        QTest::newRow("bigint") << FieldValue(std::int64_t(INT64_MIN)) << T::adBigInt << 0 << 0;
        QTest::newRow("boolean") << FieldValue(false) << T::adBoolean << 0 << 0;
        QTest::newRow("double") << FieldValue(-123456789.125) << T::adDouble << 0 << 0;
        // The lowest amount reads -922337203685477.5808. Its digits without the sign exceed
        // `INT64_MAX` by one, so the reader must take the sign into account before it checks the
        // range.
        QTest::newRow("currency") << FieldValue(Currency{INT64_MIN}) << T::adCurrency << 0 << 0;
        QTest::newRow("currency cents") << FieldValue(Currency{-78900}) << T::adCurrency << 0 << 0;
        QTest::newRow("numeric") << FieldValue(dec(-5, 3)) << T::adNumeric << 10 << 3;
        // The value is given at the field's own scale of 3, as 12.000, because that is the form an
        // `adNumeric` field gives back however its text is written.
        QTest::newRow("numeric whole") << FieldValue(dec(12000, 3)) << T::adNumeric << 10 << 3;
        QTest::newRow("decimal") << FieldValue(dec(-99999999, 8)) << T::adDecimal << 28 << 8;
        QTest::newRow("date") << FieldValue(dt(2026, 6, 12, 14, 30, 15)) << T::adDate << 0 << 0;
        QTest::newRow("date at midnight") << FieldValue(dt(2026, 6, 12)) << T::adDate << 0 << 0;
        QTest::newRow("dbdate") << FieldValue(dt(2026, 6, 12)) << T::adDBDate << 0 << 0;
        // The date part is 1899-12-30 because that is what a time field puts there. Any other day
        // would be lost on the way and the comparison would fail.
        QTest::newRow("dbtime") << FieldValue(dt(1899, 12, 30, 23, 59, 59)) << T::adDBTime << 0
                                << 0;
        QTest::newRow("timestamp")
            << FieldValue(dt(2026, 1, 2, 3, 4, 5, 123000000)) << T::adDBTimeStamp << 0 << 0;
        QTest::newRow("guid") << FieldValue(guid) << T::adGUID << 0 << 0;
        // Zero as the first byte and 0xFF after it check that leading zeros survive in the
        // hexadecimal text and that bytes above 0x7F are not taken as signed.
        QTest::newRow("binary") << FieldValue(QByteArray("\x00\xff\x10", 3)) << T::adVarBinary << 0
                                << 0;
    }
    void backThroughText() {
        QFETCH(FieldValue, value);
        QFETCH(DataType, type);
        QFETCH(int, precision);
        QFETCH(int, scale);
        // A hundred units leave room for the longest text in the table, so a failure here points
        // to the conversion and not to the size of the column.
        const FieldValue text = convertToField(value, field(DataType::adVarWChar, 100));
        // Without this check a conversion that returned its input untouched would pass the round
        // trip without any text being written or read.
        QCOMPARE(text.kind(), FieldValue::Kind::Text);
        // The size of 16 is used for every type. It matters to the binary row, whose three bytes
        // must fit in it.
        const FieldValue back = convertToField(text, field(type, 16, precision, scale));
        QVERIFY2(back == value, qPrintable(text.toText()));
    }

    // Every refusal names the field, the value (cut at 40 characters) and what the field admits.
    void backThroughTextUnderSpanishLocale_data() { backThroughText_data(); }
    void backThroughTextUnderSpanishLocale() {
        const SpanishCLocale spanish;
        if (!spanish.active)
            QSKIP("no Spanish locale is installed (scripts/install-deps.sh generates es_AR.UTF-8)");
        backThroughText();
    }

    // Fixes the full wording of the refusals. A text or binary that is too long "no cabe en el
    // campo", while a value of the wrong form or range "no es válido para el campo", and the
    // brackets tell what the field takes.
    void refusalInOperatorsWords_data() {
        QTest::addColumn<FieldValue>("input");
        QTest::addColumn<DataType>("type");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("precision");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QString>("message");
        using T = DataType;
        // Four times ten letters plus a final k make 41 characters, one over both the field's size
        // and the length at which the message cuts a value. The k must vanish and three dots take
        // its place.
        const QString fortyOne = QStringLiteral("abcdefghij").repeated(4) + QLatin1Char('k');
        QTest::newRow("text too long")
            << FieldValue(fortyOne) << T::adVarWChar << 40ll << 0 << 0
            << QStringLiteral("El valor \"abcdefghijabcdefghijabcdefghijabcdefghij...\" no cabe en "
                              "el campo \"Campo\" (texto de hasta 40 caracteres).");
        QTest::newRow("currency")
            << FieldValue("abc") << T::adCurrency << 8ll << 0 << 0
            << QStringLiteral("El valor \"abc\" no es válido para el campo \"Campo\" (importe con "
                              "hasta 4 decimales).");
        // The value is quoted as it would be stored in a text, 40000, while the limits in the
        // brackets are written for reading, with a point between thousands.
        QTest::newRow("small integer")
            << FieldValue(40000) << T::adSmallInt << 2ll << 0 << 0
            << QStringLiteral("El valor \"40000\" no es válido para el campo \"Campo\" (número "
                              "entero entre -32.768 y 32.767).");
        QTest::newRow("integer")
            << FieldValue("12x") << T::adInteger << 4ll << 0 << 0
            << QStringLiteral("El valor \"12x\" no es válido para el campo \"Campo\" (número "
                              "entero entre -2.147.483.648 y 2.147.483.647).");
        QTest::newRow("numeric")
            << FieldValue(123456.5) << T::adNumeric << 19ll << 5 << 2
            << QStringLiteral("El valor \"123456.5\" no es válido para el campo \"Campo\" "
                              "(número de hasta 5 cifras, 2 decimales).");
        QTest::newRow("guid") << FieldValue("0123") << T::adGUID << 16ll << 0 << 0
                              << QStringLiteral("El valor \"0123\" no es válido para el campo "
                                                "\"Campo\" (identificador "
                                                "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}).");
        QTest::newRow("binary too long")
            << FieldValue(QByteArray("abc")) << T::adVarBinary << 2ll << 0 << 0
            << QStringLiteral("El valor \"616263\" no cabe en el campo \"Campo\" (datos binarios "
                              "de hasta 2 bytes en pares de dígitos hexadecimales).");
        QTest::newRow("no values")
            << FieldValue(1) << T::adIDispatch << 4ll << 0 << 0
            << QStringLiteral("El valor \"1\" no es válido para el campo \"Campo\" (un tipo que "
                              "no guarda valores).");
    }
    void refusalInOperatorsWords() {
        QFETCH(FieldValue, input);
        QFETCH(DataType, type);
        QFETCH(qint64, size);
        QFETCH(int, precision);
        QFETCH(int, scale);
        QFETCH(QString, message);
        FieldInfo f = field(type, size, precision, scale);
        f.name = QStringLiteral("Campo");
        try {
            convertToField(input, f);
            QFAIL("accepted");
        } catch (const com::ComError& e) {
            // The whole sentence is compared, so any change of wording, accent or punctuation in
            // the conversion's messages has to be made in this table too.
            QCOMPARE(e.description(), message);
        }
    }

    // Every type has a description of its own words.
    void everyTypeDescribed() {
        // Walks the codes 0 to 255 and skips those without a type name, so a new type in that
        // range is covered without being listed here. Codes from 256 up are not visited.
        for (int code = 0; code < 256; ++code) {
            const auto type = DataType(code);
            if (ado::dataTypeName(type).isEmpty())
                continue;
            const QString text = ado::describeFieldType(field(type, 10, 0, 0));
            // A description that starts with "ad" is most likely the type's constant name passed
            // through as a fallback, which an operator should not see.
            QVERIFY2(!text.isEmpty() && !text.startsWith(QLatin1String("ad")), qPrintable(text));
        }
    }

    void oleDatesRoundTrip_data() {
        QTest::addColumn<double>("serial");
        QTest::newRow("zero") << 0.0;
        QTest::newRow("noon after") << 1.5;
        // The serial must come back as -1.5. Plain subtraction of 1899-12-30 from 1899-12-29 12:00
        // gives -0.5, so `toOleDate` has to apply the sign to the days and the time apart.
        QTest::newRow("noon before") << -1.5;
        // The fraction is 52215 of 86400 seconds, so this is 2026-06-12 at 14:30:15. The last row
        // is 9999-12-31 at 23:59:59, where rounding up by a second would leave the range of dates.
        QTest::newRow("modern") << 46185.6043402778;
        QTest::newRow("year 100") << -657434.0;
        QTest::newRow("year 9999") << 2958465.99998843;
    }
    void oleDatesRoundTrip() {
        QFETCH(double, serial);
        DateTime d;
        QVERIFY(fromOleDate(serial, d));
        // One second, as a fraction of a day, is the tolerance. The serials are written with a
        // limited number of decimals, so an exact comparison could fail on the last digits.
        QVERIFY(std::fabs(toOleDate(d) - serial) < 1.0 / 86400);
    }
};

// Runs the slots under a `QCoreApplication`, so no display is needed. The moc include below must
// stay, because a class with `Q_OBJECT` defined in a source file needs its generated code compiled
// along with it.
QTEST_GUILESS_MAIN(TestFieldConversion)
#include "tst_field_conversion.moc"
