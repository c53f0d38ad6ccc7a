#include "widgets/BlockPaste.h"

#include "ado/FieldConversion.h"
#include "ado/Recordset.h"
#include "ado/WorkerThreads.h"
#include "com/ComError.h"
#include "widgets/OperatorInput.h"
#include "widgets/ValueFamily.h"

#include <QHash>

#include <algorithm>
#include <exception>
#include <thread>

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

    // A single line is data even when it spells field names: a cell holding "Cliente" pastes.
    qsizetype firstLine = 0;
    if (auto named = block.size() > 1 ? headerFields(recordset, block.front(), plan.refusal)
                                      : std::nullopt) {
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

    // Converts lines [begin, end) into their slots; stops at the first value refused and tells
    // its line and why. Only reads the record set, so that parts of a large block convert on
    // several threads at once.
    struct Refusal {
        int line = -1;
        QString message;
    };
    auto convertLines = [&](int begin, int end) -> Refusal {
        static const ado::FieldValue none;
        // A block repeats its dates, flags and small numbers: each distinct text is read once per
        // column (the reading depends on nothing else), up to a bound that keeps memory small.
        constexpr qsizetype remembered = 4096;
        std::vector<QHash<QString, ado::FieldValue>> seen(columns);
        for (int l = begin; l < end; ++l) {
            const QStringList& line = block.at(firstLine + l);
            const int row = startRow + l;
            for (std::size_t c = 0; c < columns && qsizetype(c) < line.size(); ++c) {
                const int fieldIndex = plan.fields[c];
                const ado::FieldInfo& field = recordset.fieldInfo(fieldIndex);
                const QString& text = line.at(qsizetype(c));
                const ado::FieldValue current =
                    row < rowCount ? recordset.valueAt(row, fieldIndex) : none;
                // As in typing: an empty text over a null leaves the null, assigning nothing.
                if (text.isEmpty() && current.isNull())
                    continue;
                std::optional<ado::FieldValue>& slot = plan.values[std::size_t(l) * columns + c];
                QHash<QString, ado::FieldValue>& known = seen[c];
                if (const auto it = known.constFind(text); it != known.constEnd()) {
                    slot = *it;
                    continue;
                }
                try {
                    slot = ado::convertToField(parseOperatorInput(text, field), field);
                    if (familyOf(field.type) != Family::Text && known.size() < remembered)
                        known.insert(text, *slot);
                } catch (const std::exception& error) {
                    // The description names the field and the value; the row goes before it.
                    // Another error is told as typing tells it, the value cut short.
                    const auto* comError = dynamic_cast<const com::ComError*>(&error);
                    QString description =
                        comError ? comError->description() : refusedValueMessage(text, field);
                    if (!description.isEmpty())
                        description[0] = description[0].toLower();
                    return {l,
                            NothingPasted +
                                QStringLiteral("en la fila %1, %2").arg(row + 1).arg(description)};
                }
            }
        }
        return {};
    };

    constexpr int linesPerThread = 4096;
    const int threads = int(std::clamp<unsigned>(ado::workerThreads(), 1u,
                                                 unsigned(plan.lineCount / linesPerThread + 1)));
    std::vector<Refusal> refusals(static_cast<std::size_t>(threads));
    if (threads == 1) {
        refusals[0] = convertLines(0, plan.lineCount);
    } else {
        std::vector<std::thread> workers;
        const int share = (plan.lineCount + threads - 1) / threads;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                refusals[std::size_t(t)] = convertLines(std::min(plan.lineCount, t * share),
                                                        std::min(plan.lineCount, (t + 1) * share));
            });
        for (std::thread& worker : workers)
            worker.join();
    }
    // The first refused value of the block is the one reported.
    for (const Refusal& refusal : refusals) {
        if (refusal.line < 0)
            continue;
        plan.refusal = refusal.message;
        plan.values.clear();
        plan.lineCount = 0;
        break;
    }
    return plan;
}

} // namespace widgets
