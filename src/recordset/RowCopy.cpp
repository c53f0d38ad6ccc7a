// Row copy: the rows of a target record set replaced by copies of a source's rows, fields matched
// by name.

#include "recordset/RowCopy.h"

#include "ado/FieldConversion.h"
#include "ado/FieldDescription.h"
#include "ado/Progress.h"
#include "ado/WorkerThreads.h"
#include "com/ComError.h"
#include "recordset/RowCopyError.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Field positions are counted in a signed 16-bit integer.
constexpr int MaxFields = 32767;
// Rows converted between two reports of progress.
constexpr std::size_t ProgressEvery = 4096;

// Rows that one thread converts at the least: fewer are not worth a thread.
constexpr std::size_t rowsPerThread = 4096;

// Where the first value that does not convert stands, or nowhere.
struct Refusal {
    std::size_t row = SIZE_MAX; // visible row of the source, 0-based
    int field = 0;
};

// Converts the source's visible rows [begin, end) for the target's fields into `values`, row
// after row; stops at the first value that does not convert.
// With `stretches` > 0, reports progress on this thread as if `stretches` stretches moved at its
// pace.
Refusal convertRows(const ado::Recordset& source, const std::vector<const ado::FieldInfo*>& fields,
                    std::size_t begin, std::size_t end, std::vector<ado::FieldValue>& values,
                    std::size_t stretches = 0) {
    const std::size_t n = fields.size();
    const std::size_t total = (end - begin) * stretches;
    // As often as one thread converting every row would report.
    const std::size_t every =
        std::max<std::size_t>(1, ProgressEvery / std::max<std::size_t>(stretches, 1));
    for (std::size_t r = begin; r < end; ++r) {
        if (stretches > 0 && (r - begin) % every == 0)
            ado::reportProgress(qint64((r - begin) * stretches), qint64(total));
        for (std::size_t i = 0; i < n; ++i) {
            try {
                values[r * n + i] = ado::convertToField(source.valueAt(int(r), int(i)), *fields[i]);
            } catch (const com::ComError&) {
                return {r, int(i)};
            }
        }
    }
    return {};
}

// Converts every visible row of the source, a large copy on several threads, each taking a
// stretch of rows. Returns the first refusal in row order: every thread stops at its own first
// one, and all rows before it in the other stretches were converted.
Refusal convertAllRows(const ado::Recordset& source,
                       const std::vector<const ado::FieldInfo*>& fields, std::size_t rows,
                       std::vector<ado::FieldValue>& values) {
    const std::size_t threads =
        std::max<std::size_t>(1, std::min<std::size_t>(ado::workerThreads(), rows / rowsPerThread));
    if (threads == 1)
        return convertRows(source, fields, 0, rows, values, 1);
    std::vector<Refusal> refusals(threads);
    std::vector<std::exception_ptr> errors(threads);
    const auto stretch = [&](std::size_t t) {
        try {
            // The first stretch is this thread's, whose progress the operator sees.
            refusals[t] = convertRows(source, fields, rows * t / threads, rows * (t + 1) / threads,
                                      values, t == 0 ? threads : 0);
        } catch (...) {
            errors[t] = std::current_exception();
        }
    };
    std::vector<std::thread> pool;
    std::size_t started = 1; // this thread takes the first stretch
    try {
        for (; started < threads; ++started)
            pool.emplace_back(stretch, started);
    } catch (const std::system_error&) {
        // Fewer threads: this thread takes the stretches that have none.
    }
    stretch(0);
    for (std::size_t t = started; t < threads; ++t)
        stretch(t);
    for (std::thread& thread : pool)
        thread.join();
    for (const std::exception_ptr& error : errors)
        if (error)
            std::rethrow_exception(error);
    Refusal first;
    for (const Refusal& refusal : refusals)
        if (refusal.row < first.row)
            first = refusal;
    return first;
}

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
    const std::size_t copied = std::size_t(rowCount > 0 ? rowCount : 0);
    std::vector<ado::FieldValue> values(copied * std::size_t(fieldCount));
    const Refusal refusal = convertAllRows(*source, targetInfo, copied, values);
    if (refusal.row != SIZE_MAX)
        throw RowCopyError(
            QStringLiteral("el valor \"%1\" de la fila %2 no es válido para el campo \"%3\" (%4)")
                .arg(ado::shownValue(
                         ado::valueToText(source->valueAt(int(refusal.row), refusal.field))),
                     QString::number(refusal.row + 1), targetInfo[std::size_t(refusal.field)]->name,
                     ado::describeFieldType(*targetInfo[std::size_t(refusal.field)])));
    if (copied > 0) {
        // The source's cursor ends past its last row, as a walk through its rows leaves it.
        source->MoveLast();
        source->MoveNext();
    }

    // One refresh of the target's views for the whole copy.
    ado::Recordset::Batch batch(*target);
    target->deleteAllRows();
    target->appendConvertedRows(copied, values, targetField);
}

} // namespace recordset
