#pragma once

// Fabricated record sets for the row copy and data-set command tests, and their rows as texts.

#include "FieldBuilders.h"
#include "ado/FieldConversion.h"
#include "ado/FieldInfo.h"
#include "ado/Recordset.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace recordset::testing {

struct FieldDef {
    QString name;
    ado::DataType type = ado::DataType::adVarWChar;
    int size = 0; // characters of a text field; 0 for the fixed types
    bool operator==(const FieldDef&) const = default;
};

using Fields = QList<FieldDef>;
// Rows in order, each the texts of its values in field order.
using Rows = QList<QStringList>;

inline const QString NullText = QStringLiteral("<null>");

// An open record set with the given fields and rows, each text converted to its field's type as
// an assignment converts it; NullText gives a null.
inline std::shared_ptr<ado::Recordset> makeRecordset(const Fields& fields, const Rows& rows = {}) {
    auto recordset = ado::Recordset::create();
    for (const FieldDef& def : fields) {
        recordset->appendField(support::field(def.name, def.type, def.size));
    }
    recordset->open();
    for (const QStringList& row : rows) {
        recordset->AddNew();
        for (int i = 0; i < row.size(); ++i)
            recordset->Fields(i).setValue(row[i] == NullText ? ado::FieldValue()
                                                             : ado::FieldValue(row[i]));
    }
    return recordset;
}

// The rows in order as texts; a null reads NullText.
inline Rows rowsOf(const ado::Recordset& recordset) {
    Rows rows;
    for (int row = 0; row < recordset.RecordCount(); ++row) {
        QStringList texts;
        for (int field = 0; field < recordset.FieldCount(); ++field) {
            const ado::FieldValue value = recordset.valueAt(row, field);
            texts.append(value.isNull() ? NullText : ado::valueToText(value));
        }
        rows.append(texts);
    }
    return rows;
}

inline std::shared_ptr<ado::Recordset> openFile(const QString& path) {
    auto recordset = ado::Recordset::create();
    recordset->Open(path, QStringLiteral("Provider=MSPersist;"), -1, -1, 256);
    return recordset;
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

} // namespace recordset::testing
