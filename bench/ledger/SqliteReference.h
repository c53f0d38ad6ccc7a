#pragma once

#include <QString>

#include <QtGlobal>

namespace bench {

// What one batch costs written straight through SQLite's C API, without the business rules or
// Qt's SQL layer: in one write transaction, per receipt the customer looked up, each of its
// invoices looked up by number and its open amount lowered, the receipt counter moved, and the
// receipt, its lines, its funds and their lines inserted; every statement prepared once and
// bound by position. Runs on the ledger at `path` with the same pragmas as the ledger; `round`
// keeps the receipt numbers of repeated runs apart. Returns the seconds taken; raises
// com::ComError on a failure.
double sqliteLookupAndUpdate(const QString& path, int receipts, qint64 invoices, int round);

} // namespace bench
