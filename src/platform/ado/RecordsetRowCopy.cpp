// A record set's rows replaced by converted copies of another's, a column at a time: each field
// is converted into a column of its own on one of several threads, texts that the target field
// takes as they are copied as bytes, a column that needs no conversion at all taken whole when
// the source gives its rows up, and the new columns become the target's storage.

#include "ado/Recordset.h"

#include "ado/AsIsConversion.h"
#include "ado/FieldConversion.h"
#include "ado/Progress.h"
#include "ado/RecordsetImpl.h"
#include "ado/WorkerPool.h"
#include "ado/WorkerThreads.h"
#include "com/ComError.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ado {

namespace {

// Rows handled between two reports of progress.
constexpr std::size_t ProgressEvery = 4096;
// Fewer rows than this are copied on the calling thread alone: a thread costs more.
constexpr std::size_t RowsForThreads = 16384;
// Rows whose nulls are told apart by one 64-bit pattern share their change details.
constexpr std::size_t PatternFields = 64;

constexpr std::size_t Nowhere = SIZE_MAX;

[[noreturn]] void fail(const QString& description) {
    throw com::ComError(description);
}

// The physical rows of the source's visible rows, in order; empty when every row is visible
// (then each visible row is the physical row of its number).
std::vector<std::size_t> visiblePhysicalRows(const Recordset::Impl& s) {
    std::vector<std::size_t> physical;
    if (std::size_t(s.visibleCount) == s.rows.size())
        return physical;
    physical.reserve(std::size_t(s.visibleCount));
    for (std::size_t r = 0; r < s.rows.size(); ++r)
        if (s.rows[r].visible())
            physical.push_back(r);
    return physical;
}

// What the threads share while they copy.
struct CopyWork {
    const Recordset::Impl& source;
    const std::vector<std::size_t>& physical; // empty: visible row = physical row
    std::size_t rows;
    std::size_t total; // rows x fields, for the progress
    std::thread::id reporter;
    std::atomic<std::size_t> done{0};

    std::size_t physicalOf(std::size_t row) const { return physical.empty() ? row : physical[row]; }
    // Counts rows handled; the calling thread tells its progress sink.
    void handled(std::size_t count) {
        const std::size_t now = done.fetch_add(count) + count;
        if (std::this_thread::get_id() == reporter)
            reportProgress(qint64(std::min(now, total)), qint64(total));
    }
};

// The first of the rows [begin, end) of a typed (not Generic) source column whose value the field
// does not take unchanged, or `end`: a loop of its own for each layout over the kind bytes, the
// field's rules worked out before.
std::size_t firstNotKept(const Column& column, const FieldInfo& field, std::size_t begin,
                         std::size_t end) {
    using Kind = FieldValue::Kind;
    constexpr auto null = std::uint8_t(Kind::Null);
    const std::uint8_t* kinds = column.kindBytes();
    switch (column.layout()) {
    case ColumnLayout::Bytes: {
        const std::int64_t keptUnseen = textBytesKeptUnseen(field);
        for (std::size_t p = begin; p < end; ++p) {
            if (kinds[p] == null)
                continue;
            if (kinds[p] != std::uint8_t(Kind::Text))
                return p;
            const std::string_view bytes = column.bytesAt(p);
            if (std::int64_t(bytes.size()) > keptUnseen && !keepsTextAsIs(bytes, field))
                return p;
        }
        return end;
    }
    case ColumnLayout::Word: {
        // The eight bytes as they are; an integer's or a currency's bits, a double's.
        const WordAsIs words = wordAsIsFor(field);
        for (std::size_t p = begin; p < end; ++p)
            if (kinds[p] != null && !words.keeps(Kind(kinds[p]), column.uint64At(p)))
                return p;
        return end;
    }
    case ColumnLayout::DateTime:
        for (std::size_t p = begin; p < end; ++p)
            if (kinds[p] != null && (kinds[p] != std::uint8_t(Kind::DateTime) ||
                                     !keepsDateTimeAsIs(column.dateTimeAt(p), field)))
                return p;
        return end;
    default:
        for (std::size_t p = begin; p < end; ++p)
            if (kinds[p] != null && !keepsValueAsIs(column.value(p), field))
                return p;
        return end;
    }
}

// Whether the field takes the values of the rows [begin, end) of the source's column unchanged,
// so that the column itself can be taken (every row is then its own physical row). A column is
// checked by stretches on several threads: a stretch that meets a value to convert sets
// `convert`, and the other stretches of the column stop at their next report. The rows checked
// count as handled, and in `checked`; a column to be converted after all takes them back, to be
// counted again as they are converted.
bool stretchKeptAsIs(CopyWork& work, const Column& column, const FieldInfo& field,
                     std::size_t begin, std::size_t end, std::atomic<bool>& convert,
                     std::atomic<std::size_t>& checked) {
    for (std::size_t from = begin; from < end;) {
        const std::size_t upTo = std::min(end, from + ProgressEvery);
        const std::size_t stop = firstNotKept(column, field, from, upTo);
        work.handled(stop - from);
        checked.fetch_add(stop - from);
        if (stop < upTo) {
            convert = true;
            return false;
        }
        if (convert.load(std::memory_order_relaxed))
            return false;
        from = upTo;
    }
    return true;
}

// Converts the values of a source column into `target`, a column of `rows` nulls laid out for
// the target field. Returns the visible row of the first value that does not convert, or
// Nowhere when all of them did.
std::size_t convertColumn(CopyWork& work, const Column& from, const FieldInfo& field,
                          Column& target) {
    const bool bytesToBytes =
        from.layout() == ColumnLayout::Bytes && target.layout() == ColumnLayout::Bytes;
    std::size_t unreported = 0;
    for (std::size_t r = 0; r < work.rows; ++r) {
        if (++unreported == ProgressEvery) {
            work.handled(unreported);
            unreported = 0;
        }
        const std::size_t p = work.physicalOf(r);
        const FieldValue::Kind kind = from.kind(p);
        if (kind == FieldValue::Kind::Null)
            continue;
        if (bytesToBytes && kind == FieldValue::Kind::Text) {
            const std::string_view bytes = from.bytesAt(p);
            if (keepsTextAsIs(bytes, field)) {
                if (!bytes.empty())
                    std::memcpy(target.bytesRoom(bytes.size()), bytes.data(), bytes.size());
                target.commitBytes(r, kind, bytes.size());
                continue;
            }
        }
        try {
            target.set(r, convertToField(from.value(p), field));
        } catch (const com::ComError&) {
            work.handled(unreported);
            return r;
        }
    }
    work.handled(unreported);
    return Nowhere;
}

// 0x01 in each byte of `word` that is zero, 0x00 in the others (no carry crosses a byte).
std::uint64_t zeroBytes(std::uint64_t word) {
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    const std::uint64_t nonZeroLow = (word & low7) + low7; // a byte's top bit: its low 7 bits
    return ~(nonZeroLow | word | low7) >> 7;
}

// The nulls of the rows [begin, begin + count) as patterns of the listed columns, bit i for the
// i-th, in patterns no wider than the columns need. Eight rows of eight columns at a time: each
// column's eight kind bytes in one word, where a null is a zero byte (Kind::Null).
template <class Pattern>
void nullPatterns(const std::vector<const Column*>& listed, std::size_t begin, std::size_t count,
                  Pattern* patterns) {
    static_assert(std::uint8_t(FieldValue::Kind::Null) == 0);
    std::fill(patterns, patterns + count, Pattern(0));
    for (std::size_t group = 0; group < listed.size(); group += 8) {
        const std::size_t columns = std::min<std::size_t>(8, listed.size() - group);
        const std::uint8_t* kinds[8] = {};
        for (std::size_t c = 0; c < columns; ++c)
            kinds[c] = listed[group + c]->kindBytes();
        std::size_t j = 0;
        for (; j + 8 <= count; j += 8) {
            // Byte l of `nulls`: the group's nulls in row j + l (as the words were read).
            std::uint64_t nulls = 0;
            for (std::size_t c = 0; c < columns; ++c) {
                if (!kinds[c])
                    continue;
                std::uint64_t word;
                std::memcpy(&word, kinds[c] + begin + j, sizeof word);
                nulls |= zeroBytes(word) << c;
            }
            if (nulls == 0)
                continue;
            if constexpr (sizeof(Pattern) == 1) {
                // One group only: the eight patterns are the word's bytes.
                std::memcpy(patterns + j, &nulls, sizeof nulls);
            } else {
                for (std::size_t l = 0; l < 8; ++l) {
                    const unsigned shift =
                        std::endian::native == std::endian::little ? 8 * l : 8 * (7 - l);
                    patterns[j + l] |= Pattern(Pattern((nulls >> shift) & 0xFF) << group);
                }
            }
        }
        for (; j < count; ++j)
            for (std::size_t c = 0; c < columns; ++c)
                if (kinds[c] && kinds[c][begin + j] == 0)
                    patterns[j] |= Pattern(Pattern(1) << (group + c));
        // A Generic column tells its rows' kinds one by one.
        for (std::size_t c = 0; c < columns; ++c)
            if (!kinds[c])
                for (std::size_t r = 0; r < count; ++r)
                    if (listed[group + c]->isNull(begin + r))
                        patterns[r] |= Pattern(Pattern(1) << (group + c));
    }
}

// Rows whose patterns are worked out at once, on the stack.
constexpr std::size_t PatternBlock = 1024;
// The rows are marked by stretches of at least this many, up to so many stretches, on one
// thread for each RowsPerMarkThread rows at most: a row costs about a nanosecond, less than
// sharing out fewer rows (threads started, joined, their caches filled) would save.
constexpr std::size_t MarkStretch = 8192;
constexpr std::size_t MostStretches = 64;
constexpr std::size_t RowsPerMarkThread = 131072;

// markCopiedRows with patterns of that width, for at most as many listed fields as it has bits.
template <class Pattern>
void markByNullPatterns(Recordset::Impl& d, std::size_t firstRow, const std::vector<int>& fields,
                        std::size_t threads) {
    const std::size_t end = d.rows.size();
    std::vector<const Column*> listed;
    for (const int field : fields)
        listed.push_back(&d.values.column(field));
    // By stretches of rows on the copy's threads, in two passes: the patterns each stretch meets
    // first, then (once they have their entries) each row's state. The second pass works the
    // patterns out again rather than keeping them: that costs less than memory for every row.
    const std::size_t count = end - firstRow;
    const std::size_t stretches = std::clamp<std::size_t>(count / MarkStretch, 1, MostStretches);
    const auto running = unsigned(std::clamp<std::size_t>(count / RowsPerMarkThread, 1, threads));
    const auto forEachBlock = [&](std::size_t k, const auto& useBlock) {
        const std::size_t stretchEnd = firstRow + count * (k + 1) / stretches;
        Pattern patterns[PatternBlock];
        for (std::size_t r = firstRow + count * k / stretches; r < stretchEnd; r += PatternBlock) {
            const std::size_t block = std::min(PatternBlock, stretchEnd - r);
            nullPatterns(listed, r, block, patterns);
            useBlock(r, block, patterns);
        }
    };
    std::vector<std::vector<Pattern>> metFirst(stretches);
    runTasks(stretches, running, [&](std::size_t k) {
        std::vector<Pattern>& met = metFirst[k];
        std::unordered_set<Pattern> seen;
        Pattern last = 0;
        forEachBlock(k, [&](std::size_t, std::size_t block, const Pattern* patterns) {
            for (std::size_t j = 0; j < block; ++j) {
                const Pattern pattern = patterns[j];
                if (pattern == 0 || pattern == last)
                    continue;
                last = pattern;
                if (seen.insert(pattern).second)
                    met.push_back(pattern);
            }
        });
    });
    std::unordered_map<Pattern, std::uint32_t> entryOf;
    for (const std::vector<Pattern>& met : metFirst) {
        for (const Pattern pattern : met) {
            if (!entryOf.try_emplace(pattern, std::uint32_t(d.changes.size())).second)
                continue;
            RowChange change;
            change.shared = true;
            for (std::size_t i = 0; i < listed.size(); ++i)
                if (pattern & (Pattern(1) << i))
                    change.setAssigned(fields[i], d.fieldCount());
            d.changes.push_back(std::move(change));
        }
    }
    runTasks(stretches, running, [&](std::size_t k) {
        // The last pattern with nulls and its entry: rows without nulls often come between.
        Pattern last = 0;
        std::uint32_t lastEntry = RowState::noChange;
        forEachBlock(k, [&](std::size_t r, std::size_t block, const Pattern* patterns) {
            RowState* states = d.rows.data() + r;
            for (std::size_t j = 0; j < block; ++j) {
                const Pattern pattern = patterns[j];
                if (pattern != last && pattern != 0) {
                    last = pattern;
                    lastEntry = entryOf.find(pattern)->second;
                }
                states[j] =
                    RowState{RowStatus::New, false, pattern == 0 ? RowState::noChange : lastEntry};
            }
        });
    });
}

// The copied rows [firstRow, rows.size()) become New rows. A New row writes its non-null values
// anyway; a null assigned to it goes to rs:forcenull. The copied rows had every listed field
// assigned: their nulls are recorded as assigned, rows with the same nulls sharing one entry of
// change details, the entries in the order of their first rows.
void markCopiedRows(Recordset::Impl& d, std::size_t firstRow, const std::vector<int>& fields,
                    std::size_t threads) {
    if (fields.size() <= 8)
        return markByNullPatterns<std::uint8_t>(d, firstRow, fields, threads);
    if (fields.size() <= 16)
        return markByNullPatterns<std::uint16_t>(d, firstRow, fields, threads);
    if (fields.size() <= 32)
        return markByNullPatterns<std::uint32_t>(d, firstRow, fields, threads);
    if (fields.size() <= PatternFields)
        return markByNullPatterns<std::uint64_t>(d, firstRow, fields, threads);
    const std::size_t end = d.rows.size();
    std::fill(d.rows.begin() + std::ptrdiff_t(firstRow), d.rows.end(),
              RowState{RowStatus::New, false, RowState::noChange});
    for (const int field : fields) {
        const Column& column = d.values.column(field);
        for (std::size_t r = firstRow; r < end; ++r)
            if (column.isNull(r))
                d.changeOf(r).setAssigned(field, d.fieldCount());
    }
}

// Replaces the target's rows by converted copies of the source's visible rows; `giving` is the
// source when it gives its rows up (then columns that need no conversion are taken whole, and
// it ends closed), else none.
std::optional<Recordset::CopyRefusal> copyRows(Recordset& target, const Recordset& source,
                                               const std::vector<int>& fields, Recordset* giving) {
    using Impl = Recordset::Impl;
    Impl& d = internalsOf(target);
    const Impl& s = internalsOf(source);
    const bool takeSource = giving != nullptr;
    if (!d.open || !s.open)
        fail(QStringLiteral("El conjunto de registros está cerrado."));
    if (&source == &target)
        fail(QStringLiteral("Las filas de un conjunto de registros no se copian en él mismo."));
    if (fields.size() != s.fields.size())
        fail(QStringLiteral("El número de campos no corresponde al origen."));
    // The source field of each target field, or -1.
    std::vector<int> sourceOf(d.fields.size(), -1);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const int field = fields[i];
        if (field < 0 || field >= d.fieldCount())
            fail(QStringLiteral("No existe el campo en la posición %1.").arg(field));
        if (sourceOf[std::size_t(field)] >= 0)
            fail(QStringLiteral("El campo \"%1\" recibe dos campos del origen.")
                     .arg(d.fields[std::size_t(field)].name));
        sourceOf[std::size_t(field)] = int(i);
    }

    // Every value converted into new columns first: a refusal leaves both record sets as they
    // were. A column that needs no conversion is only checked; it is taken afterwards.
    const std::vector<std::size_t> physical = visiblePhysicalRows(s);
    const std::size_t rows = std::size_t(s.visibleCount);
    const std::size_t targets = d.fields.size();
    CopyWork work{s, physical, rows, rows * std::max<std::size_t>(fields.size(), 1),
                  std::this_thread::get_id()};
    std::vector<Column> columns;
    columns.reserve(targets);
    for (std::size_t t = 0; t < targets; ++t)
        columns.emplace_back(d.values.column(int(t)).layout());
    std::vector<std::size_t> refused(fields.size(), Nowhere);
    const std::size_t threads = rows < RowsForThreads ? 1 : std::max(workerThreads(), 1u);
    // First, for a source that gives its rows up, the columns that need no conversion: checked
    // by stretches of rows, as many as keep the threads busy, each field's stretches told apart
    // by atomics of its own.
    std::vector<unsigned char> takeWhole(targets, 0);
    const bool mayTake = takeSource && physical.empty();
    if (mayTake) {
        std::vector<std::size_t> checkedFields;
        for (std::size_t t = 0; t < targets; ++t)
            if (sourceOf[t] >= 0 && s.values.column(sourceOf[t]).layout() != ColumnLayout::Generic)
                checkedFields.push_back(t);
        const std::size_t most = std::max<std::size_t>(rows / ProgressEvery, 1);
        const std::size_t stretches =
            checkedFields.empty()
                ? 1
                : std::clamp<std::size_t>(4 * threads / checkedFields.size(), 1, most);
        std::vector<std::atomic<bool>> convert(targets);
        std::vector<std::atomic<std::size_t>> checked(targets);
        // The calling thread, which tells the progress, takes the first stretch (and others).
        runTasks(checkedFields.size() * stretches, unsigned(threads), [&](std::size_t k) {
            const std::size_t t = checkedFields[k / stretches];
            const std::size_t part = k % stretches;
            stretchKeptAsIs(work, s.values.column(sourceOf[t]), d.fields[t],
                            rows * part / stretches, rows * (part + 1) / stretches, convert[t],
                            checked[t]);
        });
        for (const std::size_t t : checkedFields) {
            if (convert[t])
                work.done.fetch_sub(checked[t]);
            else
                takeWhole[t] = 1;
        }
    }
    // Then every other column converted, a field on each thread.
    std::vector<std::size_t> converted;
    for (std::size_t t = 0; t < targets; ++t)
        if (!takeWhole[t])
            converted.push_back(t);
    const auto convertField = [&](std::size_t k) {
        const std::size_t t = converted[k];
        const int from = sourceOf[t];
        columns[t].appendNulls(rows);
        if (from >= 0)
            refused[std::size_t(from)] =
                convertColumn(work, s.values.column(from), d.fields[t], columns[t]);
    };
    runTasks(converted.size(), unsigned(std::clamp<std::size_t>(converted.size(), 1, threads)),
             convertField);
    reportProgress(qint64(work.total), qint64(work.total));
    std::optional<Recordset::CopyRefusal> first;
    for (std::size_t i = 0; i < refused.size(); ++i)
        if (refused[i] != Nowhere && (!first || refused[i] < std::size_t(first->row)))
            first = Recordset::CopyRefusal{int(refused[i]), int(i)};
    if (first)
        return first;
    if (mayTake) {
        Impl& given = internalsOf(*giving);
        for (std::size_t t = 0; t < targets; ++t)
            if (takeWhole[t])
                columns[t] = std::move(given.values.column(sourceOf[t]));
    }
    ColumnStore copied = ColumnStore::of(std::move(columns), rows);

    ColumnStore replaced; // the storage given up, freed once the views were told
    {
        Recordset::Batch batch(target);
        // Rows read from a file stay, deleted, for the file; new and vanished rows can go.
        const bool keepsRows = std::any_of(d.rows.begin(), d.rows.end(), [](const RowState& r) {
            return r.status != RowStatus::New && !r.gone;
        });
        if (keepsRows) {
            target.deleteAllRows();
            d.rows.reserve(d.rows.size() + rows);
            d.values.append(std::move(copied));
        } else {
            replaced = std::move(d.values);
            d.values = std::move(copied);
            d.rows.clear();
            d.changes.clear();
            d.childRows.clear();
            d.goneRows = 0;
        }
        const std::size_t firstRow = d.rows.size();
        // The source's row states, one per copied row, are taken to be written over: that
        // spares a fresh array's pages.
        if (firstRow == 0 && mayTake)
            d.rows = std::move(internalsOf(*giving).rows);
        else
            d.rows.resize(firstRow + rows);
        try {
            markCopiedRows(d, firstRow, fields, threads);
        } catch (...) {
            // Out of memory half-way: no row may keep a state (or an entry) of the source's.
            std::fill(d.rows.begin() + std::ptrdiff_t(firstRow), d.rows.end(),
                      RowState{RowStatus::New, false, RowState::noChange});
            d.rebuildCounts();
            throw;
        }
        if (keepsRows) {
            d.rebuildCounts();
        } else {
            d.visible.assignAllVisible(rows);
            d.visibleCount = int(rows);
        }
        d.cursor = rows > 0 ? d.rows.size() - 1 : d.rows.size();
        d.bof = false;
        d.notify({RecordsetChange::Kind::Rows, d.visibleCount - int(rows)});
    }
    if (takeSource) {
        // Closed, and its views told so, as for a record set emptied.
        Impl& given = internalsOf(*giving);
        given.clear();
        given.notify({RecordsetChange::Kind::Rows, 0});
    }
    return std::nullopt;
}

} // namespace

std::optional<Recordset::CopyRefusal>
Recordset::replaceRowsWithCopyOf(const Recordset& source, const std::vector<int>& fields) {
    return copyRows(*this, source, fields, nullptr);
}

std::optional<Recordset::CopyRefusal>
Recordset::replaceRowsWithRowsOf(Recordset& source, const std::vector<int>& fields) {
    return copyRows(*this, source, fields, &source);
}

} // namespace ado
