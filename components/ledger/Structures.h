#pragma once

#include "ado/Recordset.h"

#include <memory>

namespace ledger {

// The empty record sets with which a receipt is entered, and the result record set, as
// fabricated record sets: open, without rows, every field updatable.
struct Structures {
    static std::shared_ptr<ado::Recordset> receiptHeader();
    static std::shared_ptr<ado::Recordset> receiptLines();
    static std::shared_ptr<ado::Recordset> fundsHeader();
    static std::shared_ptr<ado::Recordset> fundsLines();
    static std::shared_ptr<ado::Recordset> result();
};

} // namespace ledger
