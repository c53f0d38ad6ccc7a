#pragma once

#include "Database.h"

#include <QString>

#include <vector>

namespace ledger {

// Copies a whole ledger into an empty database, on either engine: every table with its row
// ids, users with their password hashes, the ledger's logon key. The copy runs in one write
// transaction of the target and reads the source in one snapshot; the rows of every table and
// the money totals are compared afterwards, before the commit. Raises com::ComError and leaves
// the target as it was on any failure.
class LedgerCopy {
public:
    struct TableCount {
        QString table;
        qint64 rows = 0;
    };

    static std::vector<TableCount> copy(Database& from, Database& to);
};

} // namespace ledger
