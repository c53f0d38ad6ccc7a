/*
 * Builds small in-memory record sets for the widget tests. Fields are appended first, then the set
 * is opened, and only then are rows added and filled through the cursor.
 */
#pragma once

#include "FieldBuilders.h"
#include "ado/Recordset.h"

#include <QString>

#include <memory>

namespace testing {

inline ado::FieldInfo makeField(const char* name, ado::DataType type, std::int64_t size,
                                bool nullable = true) {
    // Unlike support::NullableField, a nullable field here does not carry adFldMayBeNull.
    return support::field(QString::fromLatin1(name), type, size,
                          ado::adFldUpdatable | (nullable ? ado::adFldIsNullable : 0u));
}

// Numero (integer), Cliente (text, 20), Importe (currency, no nulls); row i holds i + 1,
// "C<i + 1>" and (i + 1) * 10.
inline std::shared_ptr<ado::Recordset> makeReceipts(int rows) {
    auto rs = ado::Recordset::create();
    rs->appendField(makeField("Numero", ado::DataType::adInteger, 4));
    rs->appendField(makeField("Cliente", ado::DataType::adVarWChar, 20));
    rs->appendField(makeField("Importe", ado::DataType::adCurrency, 8, false));
    rs->open();
    ado::Recordset::Batch batch(*rs);
    for (int i = 0; i < rows; ++i) {
        rs->AddNew();
        rs->Fields(0).setValue(i + 1);
        rs->Fields(1).setValue(QStringLiteral("C%1").arg(i + 1));
        // Currency counts ten-thousandths: row 0 stores 100000, which is 10.
        rs->Fields(2).setValue(ado::Currency{(i + 1) * 100000LL});
    }
    return rs;
}

} // namespace testing
