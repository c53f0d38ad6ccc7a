/*
 * Turns a field's value into the text shown to the operator, with dots between thousands and a
 * comma before decimals, and supplies the alignment, sample text and check box choice that go with
 * the field. Each choice starts from the family of the field's type; for the text, the kind of the
 * value held must fit too. Currency, numbers, dates and times are shaped here, and whatever has no
 * case of its own falls back to the form used for typing. No state is kept between calls.
 */
#include "widgets/DisplayText.h"

#include "widgets/OperatorInput.h"
#include "widgets/ValueFamily.h"

#include <algorithm>

namespace widgets {

namespace {

// "1234567" as "1.234.567"; a leading minus sign stays in front.
QString groupThousands(const QString& digits) {
    // The sign is taken off before counting, since "-123" has four characters and would otherwise
    // become "-.123".
    const bool negative = digits.startsWith(QLatin1Char('-'));
    QString body = negative ? digits.mid(1) : digits;
    // Works from the right, so an insertion never shifts the places still to come: "1234567" gets
    // its dots at 4 and then at 1. Stopping at 0 keeps "123" from starting with a dot.
    for (qsizetype at = body.size() - 3; at > 0; at -= 3)
        body.insert(at, QLatin1Char('.'));
    return negative ? QLatin1Char('-') + body : body;
}

// Currency rounded half away from zero to cents, as an amount is printed.
QString currencyText(std::int64_t units) {
    const bool negative = units < 0;
    // Through unsigned arithmetic: the smallest amount has no positive counterpart.
    const std::uint64_t magnitude =
        negative ? std::uint64_t(0) - std::uint64_t(units) : std::uint64_t(units);
    // A unit is a hundredth of a cent: 12345678 units give 123456 cents, and the remainder 78
    // rounds them up to 123457, printed as "1.234,57".
    const std::uint64_t cents = magnitude / 100 + (magnitude % 100 >= 50 ? 1 : 0);
    QString text = groupThousands(QString::number(cents / 100)) + QLatin1Char(',') +
                   QStringLiteral("%1").arg(cents % 100, 2, 10, QLatin1Char('0'));
    // An amount that rounds to nothing loses its sign: -49 units print as "0,00", not "-0,00".
    if (negative && cents != 0)
        text.prepend(QLatin1Char('-'));
    return text;
}

// A number already in the operator's form ("-1234,5"); grouped unless it has an exponent.
QString groupedNumber(const QString& text) {
    if (text.contains(QLatin1Char('E'), Qt::CaseInsensitive))
        return text;
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    if (comma < 0)
        return groupThousands(text);
    // Only the whole part is grouped; the comma and the decimals are put back untouched, so
    // "-1234,5" becomes "-1.234,5".
    return groupThousands(text.left(comma)) + text.mid(comma);
}

QString two(int n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString dateText(const ado::DateTime& d) {
    return two(d.day) + QLatin1Char('/') + two(d.month) + QLatin1Char('/') +
           QStringLiteral("%1").arg(int(d.year), 4, 10, QLatin1Char('0'));
}

// "14:30", "14:30:05" or "14:30:05,25": seconds and their fraction only when there are some.
QString timeText(const ado::DateTime& d) {
    QString text = two(d.hour) + QLatin1Char(':') + two(d.minute);
    if (d.second == 0 && d.nanosecond == 0)
        return text;
    text += QLatin1Char(':') + two(d.second);
    if (d.nanosecond != 0) {
        // Nine digits with leading zeros keep the fraction's scale: 5000000 nanoseconds are
        // "005000000", cut to "005". The loop stops because a nonzero count has a nonzero digit.
        QString fraction = QStringLiteral("%1").arg(d.nanosecond, 9, 10, QLatin1Char('0'));
        while (fraction.endsWith(QLatin1Char('0')))
            fraction.chop(1);
        text += QLatin1Char(',') + fraction;
    }
    return text;
}

bool hasTime(const ado::DateTime& d) {
    return d.hour != 0 || d.minute != 0 || d.second != 0 || d.nanosecond != 0;
}

} // namespace

QString displayText(const ado::FieldValue& value, const ado::FieldInfo& field) {
    using Kind = ado::FieldValue::Kind;
    if (value.isNull())
        return {};
    switch (familyOf(field.type)) {
    case Family::Boolean:
        // A true or false value gives no text, as null does; the check box has to tell them apart.
        if (value.kind() == Kind::Boolean)
            return {};
        break;
    case Family::Number:
        if (value.kind() == Kind::Currency)
            return currencyText(value.toCurrency().units);
        return groupedNumber(formatOperatorValue(value, field));
    case Family::DateTime:
        if (value.kind() == Kind::DateTime) {
            const ado::DateTime d = value.toDateTime();
            // A time of exactly midnight can't be told from a missing one, so it shows the date
            // alone.
            return hasTime(d) ? dateText(d) + QLatin1Char(' ') + timeText(d) : dateText(d);
        }
        break;
    case Family::Date:
        if (value.kind() == Kind::DateTime)
            return dateText(value.toDateTime());
        break;
    case Family::Time:
        if (value.kind() == Kind::DateTime)
            return timeText(value.toDateTime());
        break;
    default:
        break;
    }
    // Also reached when the value's kind does not match its field's family, such as a date field
    // that holds something other than a date.
    return formatOperatorValue(value, field);
}

Qt::Alignment displayAlignment(const ado::FieldInfo& field) {
    switch (familyOf(field.type)) {
    case Family::Integer:
    case Family::Number:
        return Qt::AlignRight | Qt::AlignVCenter;
    default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

QString typicalText(const ado::FieldInfo& field) {
    switch (familyOf(field.type)) {
    case Family::Integer:
        return QStringLiteral("000000");
    case Family::Number:
        return QStringLiteral("0.000.000,00");
    case Family::DateTime:
        return QStringLiteral("00/00/0000 00:00");
    case Family::Date:
        return QStringLiteral("00/00/0000");
    case Family::Time:
        return QStringLiteral("00:00:00");
    case Family::Text: {
        constexpr std::int64_t widest = 16;
        const std::int64_t size = field.definedSize > 0 ? field.definedSize : widest;
        // The sample is capped at 16 characters: a field of size 5 gives five, while one of size
        // 200, or of no known size, gives sixteen.
        return QString(qsizetype(std::min(size, widest)), QLatin1Char('n'));
    }
    case Family::Guid:
        return QStringLiteral("{00000000-0000-0000-0000-000000000000}");
    case Family::Binary:
        return QStringLiteral("0000000000000000");
    case Family::Boolean:
    case Family::Other:
        break;
    }
    return {};
}

bool showsAsCheckBox(const ado::FieldInfo& field) {
    return familyOf(field.type) == Family::Boolean;
}

} // namespace widgets
