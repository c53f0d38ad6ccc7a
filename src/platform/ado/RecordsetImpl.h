#pragma once

#include "ado/ColumnStore.h"
#include "ado/Recordset.h"
#include "ado/VisibleIndex.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace ado {

// Pending-change details of one row that is not simply Unmodified. Kept out of line so that the
// many plain rows of a large record set pay nothing for them.
struct RowChange {
    // Original values of a Modified row (or of a Deleted row that was Modified or read from
    // rs:delete): one per field. Empty for a New row and for a row deleted while Unmodified (its
    // current values are its originals then).
    std::vector<FieldValue> original;
    // Columns assigned since the row was read (Modified: every assignment, even of the old value,
    // is listed in the file's rs:update row). For a New row only assignments of Null are recorded:
    // its non-null values are always written, its assigned nulls go to rs:forcenull. Either empty
    // (nothing assigned) or one flag per field.
    std::vector<bool> assigned;

    bool isAssigned(int field) const {
        return std::size_t(field) < assigned.size() && assigned[std::size_t(field)];
    }
    void setAssigned(int field, int fieldCount) {
        if (assigned.empty())
            assigned.resize(std::size_t(fieldCount), false);
        assigned[std::size_t(field)] = true;
    }

    // Referred to by several rows at once (rows copied in with the same nulls share one): never
    // changed in place, changeOf() gives a row its own copy first.
    bool shared = false;
};

// Per-row bookkeeping, 8 bytes: status, whether the row vanished, where its change details are.
struct RowState {
    static constexpr std::uint32_t noChange = std::numeric_limits<std::uint32_t>::max();

    RowStatus status = RowStatus::Unmodified;
    // A New row that was deleted: it vanishes entirely (not visible, not written to any file).
    bool gone = false;
    // Index into Impl::changes, or noChange.
    std::uint32_t change = noChange;

    // Visible rows are those a cursor stops on and RecordCount counts.
    bool visible() const { return !gone && status != RowStatus::Deleted; }
};

// The storage of a record set, shared by the record set itself and the reader and writer of the
// persistence format. Rows are kept in physical (file) order; values live in typed columns, one
// per field, so that a row costs about its values' bytes and eight bytes of state.
//
// Whoever fills an Impl directly (the reader) appends rows with appendRow(), sets their values
// with setValue(), sets `open`, and finally calls rebuildCounts(); observers are notified by the
// caller.
struct Recordset::Impl {
    // --- Schema ---
    std::vector<FieldInfo> fields;
    // Case-folded field name -> position.
    QHash<QString, int> fieldByName;
    // Attributes of the row type (s:ElementType) other than name and content, as raw name/value
    // pairs in file order (rs:updatable, rs:CommandTimeout, rs:ReshapeName, ...), kept so that a
    // re-save writes them again. A fabricated record set gets rs:updatable='true' on open.
    QList<std::pair<QByteArray, QByteArray>> rowElementAttributes;
    // Chapters of a hierarchical (shaped) file, kept as the file spelled them so that a re-save
    // writes them again: each nested s:ElementType and the field position it stands before, and
    // per physical row the child rows of that row (empty for none; rows added later have none).
    struct Chapter {
        int beforeField;
        QByteArray schema;
    };
    std::vector<Chapter> chapters;
    std::vector<QByteArray> childRows;

    // --- Rows ---
    // Values of every physical row, a column per field (in step with `fields`: add fields with
    // addField). Rows that are Deleted keep their current values here; for a row read from
    // rs:delete, or deleted while Unmodified, those are its original values.
    ColumnStore values;
    // One entry per physical row, including Deleted and gone rows.
    std::vector<RowState> rows;
    // Change details referred to by RowState::change. Entries of gone rows may linger unused
    // until the next compaction.
    std::vector<RowChange> changes;
    // Gone rows among `rows`. Emptying a record set and refilling it with AddNew leaves a gone
    // row per deleted new row; once they outnumber the others compact() drops them, so that
    // reloading keeps the storage bounded.
    std::size_t goneRows = 0;
    // Fewer gone rows than this are not worth a pass of their own.
    std::size_t compactMinimum = 1024;
    // Number of visible rows (RecordCount), maintained on every change.
    int visibleCount = 0;
    // Which physical rows are visible: visible index <-> physical index in O(log n). AddNew
    // appends to it and Delete hides a row; a bulk load rebuilds it with rebuildCounts().
    VisibleIndex visible;

    // --- Cursor ---
    // Physical index of the current row; rows.size() means EOF. A Deleted current row (just
    // deleted) stays current until the cursor moves.
    std::size_t cursor = 0;
    // Before the first row (MovePrevious from the first row); EOF and BOF are both true without
    // visible rows.
    bool bof = false;

    bool open = false;

    // --- Notifications ---
    struct Observer {
        ObserverId id;
        std::function<void(const RecordsetChange&)> callback;
        bool removed = false; // removed while a notification was going round
    };
    std::vector<std::shared_ptr<Observer>> observers;
    ObserverId nextObserverId = 1;
    int batchDepth = 0;
    bool batchChanged = false; // something was suppressed inside the current batch

    // Tells every observer, or only remembers that something changed while a batch is open.
    void notify(const RecordsetChange& change);
    // Sets a value of a physical row, converted to its field's type, keeping the row's pending
    // state (Unmodified becomes Modified with its originals; the column is marked assigned), and
    // notifies. Raises ComError, the row unchanged, when the value does not fit.
    void assign(std::size_t row, int field, const FieldValue& value);

    // The physical row of a visible row number, and the visible rows among the physical rows
    // [0, row): without hidden rows the two numberings are the same and need no index walk.
    std::size_t physicalOf(std::uint32_t index) const {
        return std::size_t(visibleCount) == rows.size() ? index : visible.select(index);
    }
    std::uint32_t visibleBefore(std::size_t row) const {
        return std::size_t(visibleCount) == rows.size() ? std::uint32_t(row) : visible.rank(row);
    }

    // --- Helpers for the reader, the writer and the record set ---
    int fieldCount() const { return int(fields.size()); }
    std::size_t rowCount() const { return rows.size(); } // physical rows

    // The value of a field (a valid position) in a physical row, and setting it as it is (no
    // conversion, no pending state, no notification: assign() does those).
    FieldValue value(std::size_t row, int field) const { return values.value(row, field); }
    void setValue(std::size_t row, int field, const FieldValue& value) {
        values.set(row, field, value);
    }
    void setValue(std::size_t row, int field, FieldValue&& value) {
        values.set(row, field, std::move(value));
    }
    // The values of a physical row, fieldCount() of them.
    std::vector<FieldValue> rowValues(std::size_t row) const {
        std::vector<FieldValue> row_values;
        row_values.reserve(fields.size());
        for (int f = 0; f < fieldCount(); ++f)
            row_values.push_back(values.value(row, f));
        return row_values;
    }

    // Appends a physical row of nulls with the given status and returns its index. Touches
    // neither visibleCount nor the visible index and notifies nobody: the record set's AddNew does
    // that itself, a reader calls rebuildCounts() once all rows are in.
    std::size_t appendRow(RowStatus status) {
        rows.push_back(RowState{status, false, RowState::noChange});
        try {
            values.appendNullRows(1);
        } catch (...) {
            rows.pop_back();
            throw;
        }
        return rows.size() - 1;
    }

    // Makes room for that many more physical rows at once, so that a reader that knows (or
    // estimates) the count avoids the growth copies and the spare capacity of doubling.
    void reserveRows(std::size_t more) {
        rows.reserve(rows.size() + more);
        values.reserve(values.rowCount() + more);
    }

    // The change details of a row, created on first use; a row that shares them gets its own
    // copy, so that changing them changes this row only.
    RowChange& changeOf(std::size_t row) {
        RowState& state = rows[row];
        if (state.change == RowState::noChange) {
            state.change = std::uint32_t(changes.size());
            changes.emplace_back();
        } else if (changes[state.change].shared) {
            RowChange own = changes[state.change];
            own.shared = false;
            changes.push_back(std::move(own));
            state.change = std::uint32_t(changes.size() - 1);
        }
        return changes[state.change];
    }
    // The change details of a row, or nullptr when it has none.
    const RowChange* findChange(std::size_t row) const {
        const RowState& state = rows[row];
        return state.change == RowState::noChange ? nullptr : &changes[state.change];
    }

    // Recounts visible and gone rows and rebuilds the visible index (after bulk loading).
    void rebuildCounts() {
        std::size_t gone = 0;
        visible.assign(rows, [&gone](const RowState& r) {
            gone += r.gone ? 1 : 0;
            return r.visible();
        });
        goneRows = gone;
        visibleCount = int(visible.rank(rows.size()));
    }

    // Whether gone rows are now most of the physical rows, so that dropping them pays for the
    // pass: each compaction at least halves the rows, which keeps Delete O(1) amortised.
    bool wantsCompaction() const {
        return goneRows >= compactMinimum && goneRows * 2 > rows.size();
    }
    // Drops the gone rows from rows, values, changes and childRows in one pass, renumbering the
    // physical rows; releases spare capacity once the storage is much larger than its rows.
    // Visible rows, their order and the cursor's place (current row, just deleted row, EOF)
    // stay as they were: a gone row the cursor stands on is kept until the cursor leaves it.
    // Physical indices held across the call become stale, so it runs only where none are held.
    void compact();

    // Adds a field to the schema and the name lookup; the caller checks for duplicates.
    void addField(const FieldInfo& field) {
        fieldByName.insert(field.name.toCaseFolded(), int(fields.size()));
        fields.push_back(field);
        values.addColumn(field.type);
    }

    // Back to a closed record set without fields or rows (observers stay).
    void clear() {
        fields.clear();
        fieldByName.clear();
        rowElementAttributes.clear();
        chapters.clear();
        childRows.clear();
        values = ColumnStore();
        rows.clear();
        changes.clear();
        goneRows = 0;
        visibleCount = 0;
        visible.clear();
        cursor = 0;
        bof = false;
        open = false;
    }
};

// The inside of a record set, for the library's reader, writer and fields and for the tests of
// the library's inside; nothing else reaches this header.
inline Recordset::Impl& internalsOf(Recordset& recordset) {
    return *recordset.d_;
}
inline const Recordset::Impl& internalsOf(const Recordset& recordset) {
    return *recordset.d_;
}

} // namespace ado
