/*
 * Turns text typed by an operator into a field value, and a field value back into text the
 * operator could type. Reading goes in two steps: the text is first rewritten from Spanish habits
 * (decimal comma, day before month, "sí") into a neutral form chosen by the field's family, and
 * that form is then handed to ado::parseValueText. A text that cannot be read ends in a
 * com::ComError whose Spanish message names the field. Formatting runs the other way, starting
 * from the text ado::appendValueText writes. The two directions must stay in step, since what one
 * shows the other has to read.
 */
#include "widgets/OperatorInput.h"

#include "ado/FieldDescription.h"
#include "ado/ValueText.h"
#include "com/ComError.h"
#include "widgets/ValueFamily.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

#include <optional>

namespace widgets {

namespace {

using ado::DataType;

// What the field admits, with an example of the operator's own form where it has one.
QString admitted(const ado::FieldInfo& field) {
    QString text = ado::describeFieldType(field);
    if (familyOf(field.type) == Family::Number)
        text += QStringLiteral(", por ejemplo 1.500,50");
    return text;
}

// Being noreturn, this lets parseOperatorInput end in its catch block without returning a value.
[[noreturn]] void refuse(const QString& text, const ado::FieldInfo& field) {
    throw com::ComError(refusedValueMessage(text, field));
}

// A number in the file's form ("-1500.5", "1E+20"), or none when the text is not a number.
std::optional<QString> normaliseNumber(QString text) {
    text = text.trimmed();
    if (text.startsWith(QLatin1Char('+')))
        text.remove(0, 1);
    // Dots before the comma must split the digits in threes: "1.500,50" gives 1500.50, while
    // "1.50,5" matches no pattern and is not a number.
    static const QRegularExpression withComma(
        QStringLiteral(R"(^-?(\d{1,3}(\.\d{3})+|\d*),\d*([eE][+-]?\d+)?$)"));
    // Tried before the plain form because "1.500" fits both: here it means 1500, not one and a
    // half. "1.5" and "1234.567" do not group in threes, so they fall through and keep their dot
    // as a decimal point.
    static const QRegularExpression thousands(QStringLiteral(R"(^-?\d{1,3}(\.\d{3})+$)"));
    static const QRegularExpression plain(
        QStringLiteral(R"(^-?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
    QString number;
    if (withComma.match(text).hasMatch()) {
        number = text;
        number.remove(QLatin1Char('.'));
        number.replace(QLatin1Char(','), QLatin1Char('.'));
    } else if (thousands.match(text).hasMatch()) {
        number = text;
        number.remove(QLatin1Char('.'));
    } else if (plain.match(text).hasMatch()) {
        number = text;
    } else {
        return std::nullopt;
    }
    // The comma pattern lets the digits be missing on both sides, so a lone "," arrives here as
    // "." and is turned away.
    static const QRegularExpression digit(QStringLiteral(R"(\d)"));
    if (!number.contains(digit))
        return std::nullopt;
    // ",5" and "5," are how an operator may shorten 0,5 and 5.
    if (number.startsWith(QLatin1Char('.')))
        number.prepend(QLatin1Char('0'));
    else if (number.startsWith(QLatin1String("-.")))
        number.insert(1, QLatin1Char('0'));
    // "5," has become "5." by now; without its dot it also passes the whole-number test for
    // integer fields.
    if (number.endsWith(QLatin1Char('.')))
        number.chop(1);
    return number;
}

// A day-first text taken apart. The time is absent when none was typed, which lets callers tell
// that from a typed midnight. The fraction stays text because QTime holds only milliseconds and up
// to nine digits are accepted.
struct DayFirst {
    QDate date;
    std::optional<QTime> time;
    QString fraction; // ".123" as typed, when seconds carry one
};

// Years written with two digits: 00 to 49 are this century's, 50 to 99 the last one's.
constexpr int twoDigitPivot = 50;

int fullYear(const QString& digits) {
    const int year = digits.toInt();
    // The number of digits decides, not the value: "26" becomes 2026 and "50" becomes 1950, but
    // "0026" stays 26.
    if (digits.size() != 2)
        return year;
    return year < twoDigitPivot ? 2000 + year : 1900 + year;
}

// Indexed from zero, so a month number must be within 1 to 12 and lowered by one before use.
const char* const monthNames[] = {"enero",      "febrero", "marzo",     "abril",
                                  "mayo",       "junio",   "julio",     "agosto",
                                  "septiembre", "octubre", "noviembre", "diciembre"};

[[noreturn]] void refuseDate(const QString& text, const ado::FieldInfo& field, const QString& why) {
    throw com::ComError(QStringLiteral("%1 no es una fecha válida para el campo \"%2\": %3.")
                            .arg(ado::shownValue(text.trimmed()), field.name, why));
}

[[noreturn]] void refuseTime(const QString& text, const ado::FieldInfo& field, const QString& why) {
    throw com::ComError(QStringLiteral("%1 no es una hora válida para el campo \"%2\": %3.")
                            .arg(ado::shownValue(text.trimmed()), field.name, why));
}

// Why hours, minutes or seconds read from a text do not make a time of day; empty when they do.
QString timeFault(int hour, int minute, int second) {
    // Only upper bounds are tested, as callers pass numbers read from bare digits. The first part
    // out of range gives the reason.
    if (hour > 23)
        return QStringLiteral("la hora va de 0 a 23");
    if (minute > 59)
        return QStringLiteral("los minutos van de 0 a 59");
    if (second > 59)
        return QStringLiteral("los segundos van de 0 a 59");
    return {};
}

// Day first with "/", "-" or "." between day, month and year (the same one twice), the year with
// four digits or two, an optional time: "22/12/2026", "22-12-26", "22.12.2026 14:30:05". None
// when the text has another form; a text of this form that names no day of the calendar is
// refused with the reason.
std::optional<DayFirst> readDayFirst(const QString& text, const ado::FieldInfo& field) {
    // The \2 demands the first separator again, so "22/12-2026" has another form and yields none.
    // A fraction is possible only after seconds.
    static const QRegularExpression form(QStringLiteral(
        R"(^(\d{1,2})([/.-])(\d{1,2})\2(\d{4}|\d{2})(?:\s+(\d{1,2}):(\d{2})(?::(\d{2})([.,]\d{1,9})?)?)?$)"));
    const auto m = form.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const int day = m.captured(1).toInt();
    const int month = m.captured(3).toInt();
    const int year = fullYear(m.captured(4));
    if (month < 1 || month > 12)
        refuseDate(text, field, QStringLiteral("el mes va de 1 a 12"));
    // Reached only by four digits such as "0026", since two-digit years come out between 1950 and
    // 2049.
    if (year < 100)
        refuseDate(text, field, QStringLiteral("el año va de 100 a 9999"));
    // Month and year are checked first because the day count and the month's name depend on them.
    // For "29/02/2026" the count is 28, so the day is refused; in 2028 it would be 29.
    const int days = QDate(year, month, 1).daysInMonth();
    if (day < 1 || day > days)
        refuseDate(text, field,
                   QStringLiteral("%1 de %2 tiene %3 días")
                       .arg(QLatin1String(monthNames[month - 1]))
                       .arg(year)
                       .arg(days));
    DayFirst result;
    result.date = QDate(year, month, day);
    if (m.hasCaptured(5)) {
        const int hour = m.captured(5).toInt();
        const int minute = m.captured(6).toInt();
        const int second = m.hasCaptured(7) ? m.captured(7).toInt() : 0;
        const QString fault = timeFault(hour, minute, second);
        if (!fault.isEmpty())
            refuseDate(text, field, fault);
        result.time = QTime(hour, minute, second);
        // Empty when no fraction was typed; ",250" becomes ".250", ready to be appended after the
        // seconds.
        result.fraction = m.captured(8).replace(QLatin1Char(','), QLatin1Char('.'));
    }
    return result;
}

// "14:30" or "14:30:05" as "14:30:05"; none when it is not such a time, refused with the reason
// when it has the form but names no time of day.
std::optional<QString> readTime(const QString& text, const ado::FieldInfo& field) {
    static const QRegularExpression form(QStringLiteral(R"(^(\d{1,2}):(\d{2})(?::(\d{2}))?$)"));
    const auto m = form.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const int hour = m.captured(1).toInt();
    const int minute = m.captured(2).toInt();
    const int second = m.hasCaptured(3) ? m.captured(3).toInt() : 0;
    const QString fault = timeFault(hour, minute, second);
    if (!fault.isEmpty())
        refuseTime(text, field, fault);
    // Pads the hour and fills in missing seconds: "9:05" gives "09:05:00".
    return QTime(hour, minute, second).toString(QStringLiteral("HH:mm:ss"));
}

std::optional<QString> normaliseBoolean(const QString& text) {
    const QString word = text.trimmed().toLower();
    static const QStringList yes{QStringLiteral("verdadero"), QStringLiteral("sí"),
                                 QStringLiteral("si"),        QStringLiteral("true"),
                                 QStringLiteral("-1"),        QStringLiteral("1")};
    static const QStringList no{QStringLiteral("falso"), QStringLiteral("no"),
                                QStringLiteral("false"), QStringLiteral("0")};
    if (yes.contains(word))
        return QStringLiteral("True");
    if (no.contains(word))
        return QStringLiteral("False");
    return std::nullopt;
}

// The operator's text in the file's own form, or none when it cannot be read at all.
std::optional<QString> toFileForm(const QString& text, const ado::FieldInfo& field) {
    const Family family = familyOf(field.type);
    switch (family) {
    case Family::Text:
        // Text is passed on untrimmed, since spaces may be part of the value.
        return text;
    case Family::Boolean:
        return normaliseBoolean(text);
    case Family::Integer: {
        // The file's reader would round "1.5" to 2: an operator's fraction is refused instead.
        auto number = normaliseNumber(text);
        static const QRegularExpression whole(QStringLiteral(R"(^-?\d+$)"));
        // Runs on the normalised number: "1.500" is already "1500" and passes, while "2,0" and
        // "1E3" are refused although their values are whole.
        if (number && !whole.match(*number).hasMatch())
            return std::nullopt;
        return number;
    }
    case Family::Number:
        return normaliseNumber(text);
    case Family::DateTime:
        if (const auto d = readDayFirst(text, field)) {
            // A date alone means midnight: "22/12/2026" gives "2026-12-22T00:00:00".
            const QTime time = d->time.value_or(QTime(0, 0));
            return d->date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('T') +
                   time.toString(QStringLiteral("HH:mm:ss")) + d->fraction;
        }
        if (const auto t = readTime(text, field))
            return t;
        // Other forms are left for ado::parseValueText to accept or reject.
        return text.trimmed();
    case Family::Date:
        if (const auto d = readDayFirst(text, field)) {
            // A typed midnight loses nothing in a date field, but any other time would be dropped
            // silently, so the text is refused.
            if (d->time && (*d->time != QTime(0, 0) || !d->fraction.isEmpty()))
                return std::nullopt;
            return d->date.toString(QStringLiteral("yyyy-MM-dd"));
        }
        return text.trimmed();
    case Family::Time:
        if (const auto t = readTime(text, field))
            return t;
        return std::nullopt;
    case Family::Guid:
    case Family::Binary:
    case Family::Other:
        return text.trimmed();
    }
    return std::nullopt;
}

} // namespace

QString refusedValueMessage(const QString& text, const ado::FieldInfo& field) {
    return QStringLiteral("El valor \"%1\" no es válido para el campo \"%2\" (%3).")
        .arg(ado::shownValue(text), field.name, admitted(field));
}

ado::FieldValue parseOperatorInput(const QString& text, const ado::FieldInfo& field) {
    const Family family = familyOf(field.type);
    // Blank input means null except in text fields, where an empty text or one of spaces goes on
    // as a value.
    if (family != Family::Text && text.trimmed().isEmpty()) {
        if (!field.isNullable())
            throw com::ComError(QStringLiteral("El campo \"%1\" no admite un valor vacío (%2).")
                                    .arg(field.name, admitted(field)));
        return ado::FieldValue::null();
    }
    // Kept outside the try block: a ComError thrown here already carries a precise reason, such as
    // the days in the month, which the catch below would replace with the general message.
    const auto fileForm = toFileForm(text, field);
    if (!fileForm)
        refuse(text, field);
    try {
        return ado::parseValueText(*fileForm, field);
    } catch (const com::ComError&) {
        refuse(text, field);
    }
}

QString formatOperatorValue(const ado::FieldValue& value, const ado::FieldInfo& field) {
    if (value.isNull())
        return {};
    if (value.kind() == ado::FieldValue::Kind::Text)
        return value.toText();
    QByteArray out;
    ado::appendValueText(out, value, field);
    QString text = QString::fromUtf8(out);
    switch (familyOf(field.type)) {
    case Family::Boolean:
        if (value.kind() == ado::FieldValue::Kind::Boolean)
            return value.toBool() ? QStringLiteral("Verdadero") : QStringLiteral("Falso");
        return text;
    case Family::Number:
        // The comma is needed for reading back: 1.125 shown with its dot would be taken for 1125.
        // Thousands are not grouped, so 1500.5 shows as "1500,5".
        text.replace(QLatin1Char('.'), QLatin1Char(','));
        if (text.startsWith(QLatin1Char(',')))
            text.prepend(QLatin1Char('0'));
        else if (text.startsWith(QLatin1String("-,")))
            text.insert(1, QLatin1Char('0'));
        return text;
    case Family::DateTime: {
        static const QRegularExpression iso(
            QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}:\d{2}:\d{2})(\.\d+)?$)"));
        const auto m = iso.match(text);
        if (!m.hasMatch())
            return text;
        QString shown =
            m.captured(3) + QLatin1Char('/') + m.captured(2) + QLatin1Char('/') + m.captured(1);
        // Midnight without a fraction is left out, and reading the bare date restores it. A
        // fraction keeps its dot, which the day-first form accepts.
        if (m.captured(4) != QLatin1String("00:00:00") || m.hasCaptured(5))
            shown += QLatin1Char(' ') + m.captured(4) + m.captured(5);
        return shown;
    }
    case Family::Date: {
        static const QRegularExpression iso(QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})$)"));
        const auto m = iso.match(text);
        if (!m.hasMatch())
            return text;
        return m.captured(3) + QLatin1Char('/') + m.captured(2) + QLatin1Char('/') + m.captured(1);
    }
    default:
        return text;
    }
}

} // namespace widgets
