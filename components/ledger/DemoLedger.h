#pragma once

#include "Database.h"

#include <QString>

namespace ledger {

// The demonstration ledger: the company "Empresa Ejemplo" with a handful of customers and open
// invoices, and the user "Supervisor", who may use it.
struct DemoLedger {
    static const QString company;
    static const QString supervisor;

    // Adds the demonstration data inside the caller's WriteTransaction.
    static void create(Database& database, const QString& supervisorPassword);
};

} // namespace ledger
