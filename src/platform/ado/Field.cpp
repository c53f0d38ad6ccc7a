/*
 * Resolves a field's description, value and assignment through the recordset it points to, using
 * its index. Value and setValue first pass through currentRow, so both raise a com::ComError when
 * the recordset is closed or the cursor is on no visible row.
 */
#include "ado/RecordsetImpl.h"

#include "com/ComError.h"

namespace ado {

namespace {

// The physical current row, or a raised error when there is none.
std::size_t currentRow(const Recordset::Impl& d) {
    if (!d.open)
        throw com::ComError(QStringLiteral("El conjunto de registros está cerrado."));
    if (d.bof || d.cursor >= d.rows.size())
        throw com::ComError(QStringLiteral("No hay fila actual."));
    // The cursor is known to be in range by now, so indexing rows is valid.
    if (!d.rows[d.cursor].visible())
        throw com::ComError(QStringLiteral("La fila actual se ha eliminado."));
    return d.cursor;
}

} // namespace

const FieldInfo& Field::info() const {
    return rs_->fieldInfo(index_);
}

const QString& Field::Name() const {
    return info().name;
}

DataType Field::Type() const {
    return info().type;
}

std::int64_t Field::DefinedSize() const {
    return info().definedSize;
}

FieldValue Field::Value() const {
    const Recordset::Impl& d = internalsOf(*rs_);
    return d.value(currentRow(d), index_);
}

void Field::setValue(const FieldValue& value) {
    Recordset::Impl& d = internalsOf(*rs_);
    d.assign(currentRow(d), index_, value);
}

} // namespace ado
