// Row copy: the rows of a target record set replaced by copies of a source's rows, fields matched
// by name.

#include "recordset/RowCopy.h"

#include "ado/FieldConversion.h"
#include "ado/FieldDescription.h"
#include "ado/Progress.h"
#include "com/ComError.h"
#include "recordset/RowCopyError.h"

#include <cstddef>
#include <vector>

namespace {

// Field positions are counted in a signed 16-bit integer.
constexpr int MaxFields = 32767;
// Rows converted between two reports of progress.
constexpr std::size_t ProgressEvery = 4096;

} // namespace

namespace recordset {

void CopyRows(const std::shared_ptr<ado::Recordset>& source,
              const std::shared_ptr<ado::Recordset>& target) {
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

    // Every value converted to its target field's type before the target changes, so that a
    // value that does not fit leaves the operator's rows as they were. The converted values are
    // then moved into the target as they are: each value is converted once.
    const int rowCount = source->RecordCount();
    std::vector<const ado::FieldInfo*> targetInfo;
    for (int position : targetField)
        targetInfo.push_back(&target->fieldInfo(position));
    std::vector<ado::FieldValue> values;
    values.reserve(std::size_t(rowCount > 0 ? rowCount : 0) * std::size_t(fieldCount));
    std::size_t copied = 0;
    if (rowCount > 0) {
        source->MoveFirst();
        while (!source->isEOF()) {
            if (copied % ProgressEvery == 0)
                ado::reportProgress(qint64(copied), qint64(rowCount));
            ++copied;
            for (int i = 0; i < fieldCount; ++i) {
                const ado::FieldInfo& field = *targetInfo[std::size_t(i)];
                const ado::FieldValue value = source->Fields(i).Value();
                try {
                    values.push_back(ado::convertToField(value, field));
                } catch (const com::ComError&) {
                    throw RowCopyError(
                        QStringLiteral("el valor \"%1\" de la fila %2 no es válido para el campo "
                                       "\"%3\" (%4)")
                            .arg(ado::shownValue(ado::valueToText(value)), QString::number(copied),
                                 field.name, ado::describeFieldType(field)));
                }
            }
            source->MoveNext();
        }
    }

    // One refresh of the target's views for the whole copy.
    ado::Recordset::Batch batch(*target);
    if (target->RecordCount() > 0) {
        target->MoveFirst();
        while (!target->isEOF()) {
            target->Delete(1);
            target->MoveNext();
        }
    }
    target->appendConvertedRows(copied, values, targetField);
}

} // namespace recordset
