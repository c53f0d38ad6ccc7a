// Row copy: the rows of a target record set replaced by copies of a source's rows, fields matched
// by name.

#include "recordset/RowCopy.h"

#include "ado/FieldConversion.h"
#include "ado/FieldDescription.h"
#include "com/ComError.h"
#include "recordset/RowCopyError.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace {

// Field positions are counted in a signed 16-bit integer.
constexpr int MaxFields = 32767;

} // namespace

namespace recordset {

namespace {

// The copy that CopyRows and MoveRows share; `giving` tells whether the source gives its rows up.
void copyOrMoveRows(const std::shared_ptr<ado::Recordset>& source,
                    const std::shared_ptr<ado::Recordset>& target, bool giving) {
    if (!source)
        throw com::ComError(QStringLiteral("No hay conjunto de registros de origen."));
    if (!target)
        throw com::ComError(QStringLiteral("No hay conjunto de registros de destino."));
    if (!source->isOpen() || !target->isOpen())
        throw com::ComError(QStringLiteral("El conjunto de registros está cerrado."));

    const int fieldCount = source->FieldCount();
    if (fieldCount > MaxFields)
        throw RowCopyError(
            QStringLiteral("tiene %1 campos y el máximo es %2").arg(fieldCount).arg(MaxFields));

    // The target field of each source field, in the source's field order.
    std::vector<int> targetField(static_cast<std::size_t>(fieldCount));
    for (int i = 0; i < fieldCount; ++i) {
        const QString& name = source->fieldInfo(i).name;
        targetField[std::size_t(i)] = target->fieldIndex(name);
        if (targetField[std::size_t(i)] < 0)
            throw RowCopyError(QStringLiteral("el campo \"%1\" no existe").arg(name));
    }

    // Every value is converted to its target field's type before the target changes, so that a
    // value that does not fit leaves the operator's rows as they were; the target then takes the
    // converted values as its rows, with one refresh of its views for the whole copy.
    std::optional<ado::Recordset::CopyRefusal> refusal;
    {
        ado::Recordset::Batch batch(*target);
        refusal = giving ? target->replaceRowsWithRowsOf(*source, targetField)
                         : target->replaceRowsWithCopyOf(*source, targetField);
    }
    if (refusal) {
        const ado::FieldInfo& field = target->fieldInfo(targetField[std::size_t(refusal->field)]);
        throw RowCopyError(
            QStringLiteral("el valor \"%1\" de la fila %2 no es válido para el campo \"%3\" (%4)")
                .arg(ado::shownValue(
                         ado::valueToText(source->valueAt(refusal->row, refusal->field))),
                     QString::number(refusal->row + 1), field.name, ado::describeFieldType(field)));
    }
    if (!giving && source->RecordCount() > 0) {
        // The source's cursor ends past its last row, as a walk through its rows leaves it.
        source->MoveLast();
        source->MoveNext();
    }
}

} // namespace

void CopyRows(const std::shared_ptr<ado::Recordset>& source,
              const std::shared_ptr<ado::Recordset>& target) {
    copyOrMoveRows(source, target, false);
}

void MoveRows(const std::shared_ptr<ado::Recordset>& source,
              const std::shared_ptr<ado::Recordset>& target) {
    copyOrMoveRows(source, target, true);
}

} // namespace recordset
