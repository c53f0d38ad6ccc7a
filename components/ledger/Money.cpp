/*
 * Converts exact amounts, counted in ten-thousandths of a peso, to text and back with integers
 * throughout, so nothing is rounded. Parsing accepts more spellings than formatting writes.
 * Parsing and adding answer overflow with an empty optional, never a wrapped number.
 */
#include "Money.h"

#include <limits>

namespace ledger {

QString formatMoney(Money amount) {
    const bool negative = amount < 0;
    // Work on the magnitude as unsigned, so that the most negative amount has one too.
    const std::uint64_t magnitude =
        negative ? std::uint64_t(0) - std::uint64_t(amount) : std::uint64_t(amount);
    const std::uint64_t whole = magnitude / unitsPerPeso;
    std::uint64_t fraction = magnitude % unitsPerPeso;

    // Points go in from the right, so an insertion does not shift the positions still to visit.
    // 12345600 units give whole 1234 and fraction 5600, which become "1.234" and "56".
    QString digits = QString::number(whole);
    for (int at = int(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char('.'));
    QString decimals = QStringLiteral("%1").arg(fraction, 4, 10, QLatin1Char('0'));
    while (decimals.size() > 2 && decimals.endsWith(QLatin1Char('0')))
        decimals.chop(1);
    return (negative ? QStringLiteral("-") : QString()) + digits + QLatin1Char(',') + decimals;
}

std::optional<Money> parseMoney(const QString& input) {
    QString text = input.trimmed();
    bool negative = false;
    if (text.startsWith(QLatin1Char('-'))) {
        negative = true;
        text.remove(0, 1);
    }
    // The last point or comma separates the decimals when at most four digits follow it and it
    // is the only one of its kind; other points are thousands separators.
    qsizetype separator = -1;
    const qsizetype comma = text.lastIndexOf(QLatin1Char(','));
    const qsizetype point = text.lastIndexOf(QLatin1Char('.'));
    // A comma wins over any point. Without one, "1.234" has a single point and three digits after
    // it, so it reads as 1 peso and 2340 units; "1.234.567" has two points and reads as a whole
    // number.
    if (comma >= 0)
        separator = comma;
    else if (point >= 0 && text.count(QLatin1Char('.')) == 1 && text.size() - point - 1 <= 4)
        separator = point;
    QString whole = separator >= 0 ? text.left(separator) : text;
    const QString decimals = separator >= 0 ? text.mid(separator + 1) : QString();
    if (whole.contains(QLatin1Char(',')))
        return std::nullopt;
    whole.remove(QLatin1Char('.'));
    if (whole.isEmpty() || decimals.size() > 4)
        return std::nullopt;
    for (QChar c : whole + decimals)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qint64 units = whole.toLongLong(&ok);
    // Tested before multiplying, because signed overflow is undefined. A whole part of
    // 922337203685477 still passes, and addMoney then catches decimals above 5807.
    if (!ok || units > std::numeric_limits<Money>::max() / unitsPerPeso)
        return std::nullopt;
    Money amount = units * unitsPerPeso;
    if (!decimals.isEmpty()) {
        // Padding on the right gives the digits their place value: "5" becomes 5000 and "56"
        // becomes 5600.
        const auto fraction = (decimals + QStringLiteral("000")).left(4).toLongLong();
        const auto sum = addMoney(amount, fraction);
        if (!sum)
            return std::nullopt;
        amount = *sum;
    }
    return negative ? -amount : amount;
}

std::optional<Money> addMoney(Money a, Money b) {
    Money sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return std::nullopt;
    return sum;
}

} // namespace ledger
