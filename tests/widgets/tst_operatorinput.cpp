/*
 * Checks the conversion of text typed in Spanish notation into ADO field values, the wording of
 * refusals, and the text shown back for a value. Most tests are table driven: a slot ending in
 * _data fills rows, and Qt Test runs the slot of the same name once per row, fetching columns by
 * name and type. Expected values are written in the file's form and read by ado::parseValueText,
 * so the operator parser is measured against that one. Refusals must arrive as com::ComError, and
 * the last test closes the circle by formatting a value and parsing the result again.
 */
#include "FieldBuilders.h"
#include "ado/ValueText.h"
#include "com/ComError.h"
#include "widgets/OperatorInput.h"

#include <QTest>

using ado::DataType;
using ado::FieldInfo;
using ado::FieldValue;

namespace {

// Builds the field description that the parser needs. The name is fixed to "Importe" because the
// expected refusal messages quote it, so changing it here breaks those rows. adNumeric goes
// through its own builder, which takes two extra numbers.
FieldInfo field(DataType type, bool nullable = true, std::int64_t size = 0) {
    const std::uint32_t attributes = nullable ? std::uint32_t(ado::adFldIsNullable) : 0u;
    FieldInfo f = type == DataType::adNumeric
                      ? support::numericField(QStringLiteral("Importe"), type, 19, 4, attributes)
                      : support::field(QStringLiteral("Importe"), type, 0, attributes);
    // Set after building, so the size asked for by the caller replaces whatever the builder left
    // there.
    f.definedSize = size;
    return f;
}

// Marks a row whose expected value is null. An empty string cannot do this job, because for text
// fields an empty text is itself a valid expected value, distinct from null.
const QString Null = QStringLiteral("<null>");

} // namespace

// Qt Test finds the private slots through the meta-object and pairs them by name, so renaming a
// test means renaming its _data slot too.
class TestOperatorInput : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
    void refusalNamesFieldAndValue();
    void refusalTexts_data();
    void refusalTexts();
    void shownTextReadsBack_data();
    void shownTextReadsBack();
};

void TestOperatorInput::accepted_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("nullable");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("fileForm"); // what the value is, in the file's form, or <null>

    // The type travels as int because the column is declared as int, and QFETCH needs the same
    // type; the test casts it back. Inputs go through fromUtf8 since some carry accents, such as
    // "Sí".
    auto row = [](const char* name, DataType type, bool nullable, const char* input,
                  const QString& fileForm) {
        QTest::newRow(name) << int(type) << nullable << QString::fromUtf8(input) << fileForm;
    };
    const auto t = [](const char* s) { return QString::fromUtf8(s); };
    row("currency comma", DataType::adCurrency, true, "1500,50", t("1500.5"));
    // With both separators present, points group thousands and the comma marks decimals:
    // "1.500,50" loses its point and becomes 1500.50, equal to 1500.5.
    row("currency thousands and comma", DataType::adCurrency, true, "1.500,50", t("1500.5"));
    row("currency file form", DataType::adCurrency, true, "1500.50", t("1500.5"));
    row("currency leading comma", DataType::adCurrency, true, ",5", t("0.5"));
    row("double negative comma", DataType::adDouble, true, "-0,5", t("-0.5"));
    row("double exponent with comma", DataType::adDouble, true, "1,5E+3", t("1500"));
    // A lone point is ambiguous, and the digits after it decide: "12.5" has one, so it is a
    // decimal point, while "1.500" in the next row has exactly three and reads as 1500.
    row("double point is decimal", DataType::adDouble, true, "12.5", t("12.5"));
    row("double point with three digits is thousands", DataType::adDouble, true, "1.500",
        t("1500"));
    row("numeric thousands and comma", DataType::adNumeric, true, "1.234,5678", t("1234.5678"));
    row("integer thousands", DataType::adInteger, true, "1.500.000", t("1500000"));
    row("integer plus and spaces", DataType::adInteger, true, " +42 ", t("42"));
    // Empty input means null for a nullable field that is not text; the date row with only spaces
    // expects the same.
    row("integer empty is null", DataType::adInteger, true, "", Null);
    row("date day first", DataType::adDate, true, "22/12/2026", t("2026-12-22T00:00:00"));
    // Both numbers could be a month, so this row pins the order: day 1, month 2, giving 1
    // February.
    row("date short day and month", DataType::adDate, true, "1/2/2026", t("2026-02-01T00:00:00"));
    row("date with time", DataType::adDate, true, "22/12/2026 14:30", t("2026-12-22T14:30:00"));
    row("date file form", DataType::adDate, true, "2026-12-22T14:30:00", t("2026-12-22T14:30:00"));
    row("timestamp with seconds", DataType::adDBTimeStamp, true, "22/12/2026 14:30:05",
        t("2026-12-22T14:30:05"));
    row("db date", DataType::adDBDate, true, "22/12/2026", t("2026-12-22"));
    row("db time", DataType::adDBTime, true, "14:30", t("14:30:00"));
    row("date empty is null", DataType::adDate, true, "  ", Null);
    row("date with dashes", DataType::adDate, true, "22-12-2026", t("2026-12-22T00:00:00"));
    row("date with points", DataType::adDate, true, "22.12.2026", t("2026-12-22T00:00:00"));
    // Two-digit years turn at 50: 26 gives 2026 and 49 gives 2049, but 50 gives 1950. The two rows
    // on either side of the boundary catch a pivot that is off by one.
    row("two-digit year below the pivot", DataType::adDate, true, "22/12/26",
        t("2026-12-22T00:00:00"));
    row("two-digit year 49", DataType::adDate, true, "1-1-49", t("2049-01-01T00:00:00"));
    row("two-digit year from the pivot", DataType::adDate, true, "1.1.50",
        t("1950-01-01T00:00:00"));
    row("29 February of a leap year", DataType::adDate, true, "29/02/2028",
        t("2028-02-29T00:00:00"));
    row("short year with time", DataType::adDBTimeStamp, true, "22-12-26 14:30",
        t("2026-12-22T14:30:00"));
    row("db date with points", DataType::adDBDate, true, "22.12.26", t("2026-12-22"));
    row("verdadero", DataType::adBoolean, true, "Verdadero", t("True"));
    row("falso any case", DataType::adBoolean, true, "FALSO", t("False"));
    row("si with accent", DataType::adBoolean, true, "Sí", t("True"));
    row("no", DataType::adBoolean, true, "no", t("False"));
    row("boolean file form", DataType::adBoolean, true, "True", t("True"));
    row("boolean minus one", DataType::adBoolean, true, "-1", t("True"));
    // Text is not trimmed or reinterpreted: the outer spaces, comma and point must survive, unlike
    // the integer row, where " +42 " becomes 42.
    row("text kept as typed", DataType::adVarWChar, true, " a, b. ", t(" a, b. "));
    row("empty text is an empty text", DataType::adVarWChar, true, "", t(""));
    // An empty text is a value and not a null, so a field without nulls still takes it.
    row("empty text on a field without nulls", DataType::adVarWChar, false, "", t(""));
}

void TestOperatorInput::accepted() {
    QFETCH(int, type);
    QFETCH(bool, nullable);
    QFETCH(QString, input);
    QFETCH(QString, fileForm);
    // The size of 50 gives the text rows a defined length; the other tests leave it at 0.
    const FieldInfo f = field(DataType(type), nullable, 50);
    const FieldValue expected = fileForm == Null ? FieldValue() : ado::parseValueText(fileForm, f);
    const FieldValue got = widgets::parseOperatorInput(input, f);
    // Nullness is compared first so that a mix-up between null and a value is reported as such,
    // instead of as a bare inequality from the next check.
    QCOMPARE(got.isNull(), expected.isNull());
    QVERIFY(got == expected);
}

void TestOperatorInput::refused_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("nullable");
    QTest::addColumn<QString>("input");

    auto row = [](const char* name, DataType type, bool nullable, const char* input) {
        QTest::newRow(name) << int(type) << nullable << QString::fromUtf8(input);
    };
    row("integer word", DataType::adInteger, true, "abc");
    row("integer fraction", DataType::adInteger, true, "1,5");
    // 300 is a well-formed integer but lies outside the -128 to 127 of adTinyInt, so the refusal
    // must come from the range and not from the syntax.
    row("integer out of range", DataType::adTinyInt, true, "300");
    row("two commas", DataType::adCurrency, true, "1,5,5");
    // A thousands point must be followed by three digits; "1.50,5" has only two before the comma.
    row("bad thousands group", DataType::adCurrency, true, "1.50,5");
    row("lone comma", DataType::adDouble, true, ",");
    // Only the missing nullable flag causes this refusal: the same empty input on a nullable
    // integer is accepted as null.
    row("empty without nulls", DataType::adInteger, false, "");
    row("no 31 February", DataType::adDate, true, "31/02/2026");
    row("no month 13", DataType::adDate, true, "22/13/2026");
    row("date word", DataType::adDate, true, "ayer");
    row("bad hour", DataType::adDate, true, "22/12/2026 25:00");
    // The same text without the time is accepted for adDBDate, and with a time for adDate; it is
    // the combination that is refused.
    row("db date with a time", DataType::adDBDate, true, "22/12/2026 14:30");
    row("db time word", DataType::adDBTime, true, "mediodía");
    row("boolean word", DataType::adBoolean, true, "quizás");
    row("guid without braces", DataType::adGUID, true, "nada");
    // Slashes, dashes and points are each accepted as date separators, but one date must use the
    // same one throughout.
    row("mixed separators", DataType::adDate, true, "22/12-2026");
    row("three-digit year", DataType::adDate, true, "22/12/026");
}

// Passes only if com::ComError, or a type derived from it, is thrown. A normal return or another
// exception type fails the row.
void TestOperatorInput::refused() {
    QFETCH(int, type);
    QFETCH(bool, nullable);
    QFETCH(QString, input);
    QVERIFY_THROWS_EXCEPTION(com::ComError,
                             widgets::parseOperatorInput(input, field(DataType(type), nullable)));
}

void TestOperatorInput::refusalNamesFieldAndValue() {
    try {
        widgets::parseOperatorInput(QStringLiteral("12x"), field(DataType::adCurrency));
        // Reached only when nothing was thrown; without it, an accepted "12x" would let the test
        // pass unnoticed.
        QFAIL("a value that does not fit was accepted");
    } catch (const com::ComError& error) {
        QVERIFY2(error.description().contains(QLatin1String("\"12x\"")),
                 qPrintable(error.description()));
        QVERIFY2(error.description().contains(QLatin1String("\"Importe\"")),
                 qPrintable(error.description()));
    }
}

// Pins the full message. Input shaped like a date or time but with an impossible part gets the
// precise reason, such as the length of that month; other input gets a general refusal that
// describes the expected format.
void TestOperatorInput::refusalTexts_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("message");
    auto row = [](const char* name, DataType type, const char* input, const char* message) {
        QTest::newRow(name) << int(type) << QString::fromUtf8(input) << QString::fromUtf8(message);
    };
    row("31 February", DataType::adDate, "31/02/2026",
        "31/02/2026 no es una fecha válida para el campo \"Importe\": febrero de 2026 tiene 28 "
        "días.");
    // The message repeats the year as typed, 27, but gives the reason with the expanded year,
    // 2027, which is not a leap year and so has 28 days in February.
    row("29 February of a common year", DataType::adDBDate, "29-02-27",
        "29-02-27 no es una fecha válida para el campo \"Importe\": febrero de 2027 tiene 28 "
        "días.");
    row("day zero", DataType::adDate, "0/1/2026",
        "0/1/2026 no es una fecha válida para el campo \"Importe\": enero de 2026 tiene 31 días.");
    row("month 13", DataType::adDate, "22/13/2026",
        "22/13/2026 no es una fecha válida para el campo \"Importe\": el mes va de 1 a 12.");
    row("hour 25", DataType::adDate, "22/12/2026 25:00",
        "22/12/2026 25:00 no es una fecha válida para el campo \"Importe\": la hora va de 0 a 23.");
    row("minute 61", DataType::adDBTime, "14:61",
        "14:61 no es una hora válida para el campo \"Importe\": los minutos van de 0 a 59.");
    row("date word", DataType::adDate, "ayer",
        "El valor \"ayer\" no es válido para el campo \"Importe\" (fecha dd/mm/aaaa, con la hora "
        "hh:mm si hace falta).");
    row("number", DataType::adCurrency, "12x",
        "El valor \"12x\" no es válido para el campo \"Importe\" (importe con hasta 4 decimales, "
        "por ejemplo 1.500,50).");
    row("integer", DataType::adTinyInt, "300",
        "El valor \"300\" no es válido para el campo \"Importe\" (número entero entre -128 y "
        "127).");
    row("empty without nulls", DataType::adInteger, "",
        "El campo \"Importe\" no admite un valor vacío (número entero entre -2.147.483.648 y "
        "2.147.483.647).");
    row("boolean", DataType::adBoolean, "quizás",
        "El valor \"quizás\" no es válido para el campo \"Importe\" (Verdadero o Falso).");
    // The input has 41 characters: forty digits and an "x". The message keeps the first 40 and
    // puts "..." in place of the rest, so the offending "x" is not shown.
    row("long value cut at 40 characters", DataType::adInteger,
        "1234567890123456789012345678901234567890x",
        "El valor \"1234567890123456789012345678901234567890...\" no es válido para el campo "
        "\"Importe\" (número entero entre -2.147.483.648 y 2.147.483.647).");
}

void TestOperatorInput::refusalTexts() {
    QFETCH(int, type);
    QFETCH(QString, input);
    QFETCH(QString, message);
    try {
        // Nullability is derived from the input: the empty row needs a field without nulls, since
        // a nullable one would accept it as null. The other rows use a nullable field, so null
        // handling plays no part in their refusal.
        widgets::parseOperatorInput(input, field(DataType(type), !input.isEmpty()));
        QFAIL("refused input was accepted");
    } catch (const com::ComError& error) {
        QCOMPARE(error.description(), message);
    }
}

void TestOperatorInput::shownTextReadsBack_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("fileForm");
    QTest::addColumn<QString>("shown");

    auto row = [](const char* name, DataType type, const char* fileForm, const char* shown) {
        QTest::newRow(name) << int(type) << QString::fromUtf8(fileForm) << QString::fromUtf8(shown);
    };
    // Shown numbers use the decimal comma but no thousands points: -1500.5 becomes "-1500,5".
    row("currency", DataType::adCurrency, "-1500.5", "-1500,5");
    // A leading zero is added and the trailing zeros stay, so ".5000" is shown as "0,5000".
    row("numeric below one", DataType::adNumeric, ".5000", "0,5000");
    row("double exponent", DataType::adDouble, "1.5E+20", "1,5E+20");
    row("integer", DataType::adInteger, "1500", "1500");
    // A midnight time is left out. Nothing is lost, because a date typed without a time reads back
    // as midnight.
    row("date at midnight", DataType::adDate, "2026-12-22T00:00:00", "22/12/2026");
    row("date with time", DataType::adDate, "2026-12-22T14:30:05", "22/12/2026 14:30:05");
    // The fraction keeps its nine digits and its point; the decimal comma applies to numbers, not
    // to seconds.
    row("timestamp fraction", DataType::adDBTimeStamp, "2026-01-02T03:04:05.123000000",
        "02/01/2026 03:04:05.123000000");
    row("db date", DataType::adDBDate, "2026-06-12", "12/06/2026");
    row("db time", DataType::adDBTime, "14:30:15", "14:30:15");
    row("true", DataType::adBoolean, "True", "Verdadero");
    row("false", DataType::adBoolean, "False", "Falso");
}

// Checks two things per row: the exact shown text, and that parsing it returns the value it came
// from. The second guards an operator who confirms a field unchanged, since a formatter and parser
// that disagreed would alter the data.
void TestOperatorInput::shownTextReadsBack() {
    QFETCH(int, type);
    QFETCH(QString, fileForm);
    QFETCH(QString, shown);
    const FieldInfo f = field(DataType(type));
    const FieldValue value = ado::parseValueText(fileForm, f);
    QCOMPARE(widgets::formatOperatorValue(value, f), shown);
    QVERIFY(widgets::parseOperatorInput(shown, f) == value);
}

// This main creates no application object, so the functions under test have to work without one.
// The moc file is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
QTEST_APPLESS_MAIN(TestOperatorInput)
#include "tst_operatorinput.moc"
