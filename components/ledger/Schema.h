#pragma once

#include "DatabaseLocation.h"

#include <QString>
#include <QStringList>

namespace ledger {

// The ledger's tables, one description for both engines. Money columns hold ten-thousandths as
// 64-bit integers (BIGINT); dates and times are ISO 8601 texts, so that they compare and sort
// the same on both; names that are looked up regardless of letter case have a `_key` column
// with their case-folded form. The engines differ only in how a table's own key is numbered
// (keyColumn). Texts are VARCHAR(n): PostgreSQL enforces the length, SQLite does not, so the
// ledger checks every length before it writes.
struct Schema {
    static constexpr const char* version = "1";
    static QStringList statements(DatabaseLocation::Engine engine);
    static QString keyColumn(DatabaseLocation::Engine engine);
    // Every table, in an order in which each one's references come before it.
    static const QStringList& tables();
    // The tables whose `id` numbers new rows.
    static QStringList tablesWithKey();
};

} // namespace ledger
