#pragma once

#include "ado/DataType.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <utility>

namespace ado {

// The schema of one field: everything the persistence format carries about it, so that a record
// set read from a file is written back with the same schema.
struct FieldInfo {
    QString name;
    DataType type = DataType::adVarWChar;
    std::int64_t definedSize = 0; // characters for texts, bytes for binaries and fixed types
    std::uint8_t precision = 0;
    std::int8_t scale = 0;
    std::uint32_t attributes = 0; // FieldAttribute flags

    // Schema attributes that the model above does not interpret (rs:basetable, rs:keycolumn, ...),
    // as raw name/value pairs in file order, kept so that a re-save writes them again.
    QList<std::pair<QByteArray, QByteArray>> extraAttributes;
    // Whether the schema states rs:precision: files written by providers or by hand may leave it
    // out, and a re-save leaves it out again; fabricated fields always state it.
    bool statesPrecision = true;

    bool isNullable() const { return attributes & (adFldIsNullable | adFldMayBeNull); }
};

} // namespace ado
