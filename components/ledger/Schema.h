#pragma once

#include <vector>

namespace ledger {

// The ledger's tables. Money columns hold ten-thousandths as 64-bit integers; dates and times
// are ISO 8601 texts; names that are looked up regardless of letter case have a `_key` column
// with their case-folded form.
struct Schema {
    static constexpr const char* version = "1";
    static const std::vector<const char*>& statements();
};

} // namespace ledger
