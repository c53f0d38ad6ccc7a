#pragma once

#include "FieldBuilders.h"
#include "ado/RecordsetImpl.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace testing {

using support::field;

// An open record set (Id adInteger, Nombre adVarWChar(20)) with rows read as Unmodified, as the
// reader leaves them.
inline std::shared_ptr<ado::Recordset> readRecordset(int rows) {
    auto rs = ado::Recordset::create();
    rs->appendField(field("Id", ado::DataType::adInteger, 4));
    rs->appendField(field("Nombre", ado::DataType::adVarWChar, 20));
    ado::Recordset::Impl& d = ado::internalsOf(*rs);
    for (int i = 0; i < rows; ++i) {
        const std::size_t r = d.appendRow(ado::RowStatus::Unmodified);
        d.setValue(r, 0, ado::FieldValue(i));
        d.setValue(r, 1, ado::FieldValue(QStringLiteral("fila %1").arg(i)));
    }
    rs->open();
    return rs;
}

inline std::vector<std::int64_t> visibleIds(ado::Recordset& rs) {
    std::vector<std::int64_t> ids;
    for (int i = 0; i < rs.RecordCount(); ++i)
        ids.push_back(rs.valueAt(i, 0).toInt64());
    return ids;
}

} // namespace testing
