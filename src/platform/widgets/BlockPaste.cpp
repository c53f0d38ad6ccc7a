#include "widgets/BlockPaste.h"

#include "ado/FieldConversion.h"
#include "ado/Recordset.h"
#include "com/ComError.h"
#include "widgets/OperatorInput.h"

#include <algorithm>

namespace widgets {

namespace {

const QString NothingPasted = QStringLiteral("No se ha pegado nada: ");

// The fields that a header line names, or nothing when the line is not a header.
std::optional<std::vector<int>> headerFields(const ado::Recordset& recordset,
                                             const QStringList& line, QString& refusal) {
    std::vector<int> fields;
    for (const QString& name : line) {
        const int field = name.trimmed().isEmpty() ? -1 : recordset.fieldIndex(name.trimmed());
        if (field < 0)
            return std::nullopt;
        fields.push_back(field);
    }
    std::vector<int> sorted = fields;
    std::sort(sorted.begin(), sorted.end());
    const auto twice = std::adjacent_find(sorted.begin(), sorted.end());
    if (twice != sorted.end())
        refusal = NothingPasted + QStringLiteral("el encabezado nombra dos veces el campo \"%1\".")
                                      .arg(recordset.fieldInfo(*twice).name);
    return fields;
}

} // namespace

PastePlan planPaste(const ado::Recordset& recordset, const TextBlock& block, int startRow,
                    int startColumn) {
    PastePlan plan;
    const int columnCount = recordset.isOpen() ? recordset.FieldCount() : 0;
    if (columnCount == 0) {
        plan.refusal = NothingPasted + QStringLiteral("la tabla no tiene campos.");
        return plan;
    }
    if (block.isEmpty())
        return plan;
    const int rowCount = recordset.RecordCount();
    startRow = std::clamp(startRow, 0, rowCount);
    startColumn = std::clamp(startColumn, 0, columnCount - 1);

    qsizetype firstLine = 0;
    if (auto named = headerFields(recordset, block.front(), plan.refusal)) {
        if (!plan.refusal.isEmpty())
            return plan;
        plan.fields = std::move(*named);
        firstLine = 1;
    }
    qsizetype width = 0;
    for (qsizetype l = firstLine; l < block.size(); ++l)
        width = std::max(width, block.at(l).size());
    if (firstLine == 1) {
        if (width > qsizetype(plan.fields.size())) {
            plan.refusal = NothingPasted +
                           QStringLiteral("hay líneas con más campos (%1) que el encabezado (%2).")
                               .arg(width)
                               .arg(plan.fields.size());
            return plan;
        }
    } else {
        if (startColumn + width > columnCount) {
            plan.refusal =
                NothingPasted +
                QStringLiteral(
                    "el bloque tiene %1 columnas y desde la columna \"%2\" la tabla tiene %3.")
                    .arg(width)
                    .arg(recordset.fieldInfo(startColumn).name)
                    .arg(columnCount - startColumn);
            return plan;
        }
        for (qsizetype c = 0; c < width; ++c)
            plan.fields.push_back(startColumn + int(c));
    }

    plan.firstRow = startRow;
    plan.lineCount = int(block.size() - firstLine);
    const std::size_t columns = plan.fields.size();
    plan.values.resize(std::size_t(plan.lineCount) * columns);
    static const ado::FieldValue none;
    for (int l = 0; l < plan.lineCount; ++l) {
        const QStringList& line = block.at(firstLine + l);
        const int row = startRow + l;
        for (std::size_t c = 0; c < columns && qsizetype(c) < line.size(); ++c) {
            const int fieldIndex = plan.fields[c];
            const ado::FieldInfo& field = recordset.fieldInfo(fieldIndex);
            const QString& text = line.at(qsizetype(c));
            const ado::FieldValue& current =
                row < rowCount ? recordset.valueAt(row, fieldIndex) : none;
            std::optional<ado::FieldValue>& slot = plan.values[std::size_t(l) * columns + c];
            // As in typing: an empty text over a null keeps the null.
            if (text.isEmpty() && current.isNull()) {
                slot = ado::FieldValue::null();
                continue;
            }
            try {
                slot = ado::convertToField(parseOperatorInput(text, field), field);
            } catch (const com::ComError& error) {
                // The description names the field and the value; the row goes before it.
                QString description = error.description();
                if (!description.isEmpty())
                    description[0] = description[0].toLower();
                plan.refusal = NothingPasted +
                               QStringLiteral("en la fila %1, %2").arg(row + 1).arg(description);
                plan.values.clear();
                plan.lineCount = 0;
                return plan;
            }
        }
    }
    return plan;
}

} // namespace widgets
