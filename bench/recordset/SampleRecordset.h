#pragma once

#include "ado/FieldValue.h"
#include "ado/Recordset.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace bench {

// Deterministic record sets of twelve mixed-type fields: an integer key, short and long texts with
// non-ASCII letters, characters that need escaping and now and then a TAB, CR or LF, a currency, a
// date, a boolean, a double, a GUID, a text that is null in a third of the rows and a short
// binary. The same seed and row count give the same record set, so the same bytes, on every run.
class SampleRecordset {
public:
    explicit SampleRecordset(std::uint64_t seed = 20260612)
        : seed_(seed) {}

    // A fabricated, open record set with `rows` rows. The caller owns it.
    std::shared_ptr<ado::Recordset> build(int rows) const;

    // The values of one row, as build() assigns them; lets a caller check what a file gave back.
    std::vector<ado::FieldValue> row(int index) const;

    static int fieldCount();

private:
    std::uint64_t seed_;
};

} // namespace bench
