#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace ledger {

// Exact money: a count of ten-thousandths, as the record sets' Currency carries it.
using Money = std::int64_t;
inline constexpr Money unitsPerPeso = 10000;

// "1.234,56": thousands with points, a comma and two decimals, or up to four when needed.
QString formatMoney(Money amount);
// Parses "1234,56", "1234.56" or "1.234,56" exactly (at most four decimals); nothing when the
// text is not an amount or does not fit.
std::optional<Money> parseMoney(const QString& text);
// a + b, or nothing on overflow.
std::optional<Money> addMoney(Money a, Money b);

} // namespace ledger
