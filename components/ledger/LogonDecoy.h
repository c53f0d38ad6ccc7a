#pragma once

#include "Database.h"
#include "Settings.h"

namespace ledger {

// The hash that a logon with an unknown user name is checked against, so that its refusal takes
// as long as a wrong password's. It is made once, at the ledger's hash cost, and kept in the
// ledger, so that a process that opens the ledger only reads it: the first logon of a process
// then costs one hash whether the name is known or not, and no more.
struct LogonDecoy {
    // Reads the ledger's decoy for this process; makes and stores one, in a write transaction
    // of its own, when the ledger has none of that cost.
    static void prepare(Database& database, const HashCost& cost);
};

} // namespace ledger
