/*
 * Undoable steps for changes to a grid's record set: one restores rows from images taken before
 * and after a change, the other deletes rows and brings them back. Pushing a step on the undo
 * stack calls its redo(), so that is where a change is normally made. Rows are remembered by
 * index, so a step is valid only while the record set is as the neighbouring steps left it. Errors
 * go to the context's fault callback instead of leaving redo() or undo(), and the view ends the
 * history once the step has returned.
 */
#include "widgets/GridCommands.h"

#include "com/ComError.h"

#include <algorithm>
#include <exception>

namespace widgets {

namespace {

// Deletes the rows from `first` to the end, which the step appended; raises, deleting nothing,
// when one of them is no longer a new row.
void dropAppended(ado::Recordset& rs, int first) {
    // All the rows are checked before the first is deleted, so a refusal leaves every one in
    // place.
    const int count = rs.RecordCount();
    for (int row = first; row < count; ++row)
        if (rs.statusAt(row) != ado::RowStatus::New)
            throw com::ComError(QStringLiteral("Las filas agregadas ya no están al final."));
    // Deleting from the end keeps the indices of the rows still to be deleted valid.
    for (int row = count - 1; row >= first; --row) {
        rs.moveTo(row);
        rs.Delete(1);
    }
}

} // namespace

// Only stores its arguments; `rows` must name each existing row that `change` will touch, because
// undo restores no others. Appended rows are found by firstRedo() itself.
RowsEditStep::RowsEditStep(GridStepContext context, const QString& text, std::vector<int> rows,
                           std::function<void(ado::Recordset&)> change, int row, int column)
    : QUndoCommand(text)
    , context_(std::move(context))
    , rows_(std::move(rows))
    , change_(std::move(change))
    , row_(row)
    , column_(column) {}

// For an edit already in the record set: `before` comes from the caller and the after image is
// read here. Taking the present row count as the start of the appended rows means that undo
// deletes none.
RowsEditStep::RowsEditStep(GridStepContext context, const QString& text, int row,
                           ado::RowImage before, int column)
    : QUndoCommand(text)
    , context_(std::move(context))
    , rows_{row}
    , row_(row)
    , column_(column)
    , next_(Next::Made) {
    ado::Recordset& rs = *context_.recordset;
    firstAppended_ = rs.RecordCount();
    before_.push_back(std::move(before));
    after_.push_back(rs.rowImage(row));
}

// Runs the change once and records what later undo and redo need. With 10 rows and a change that
// appends 3, firstAppended_ is 10 and rows 10 to 12 are kept in appended_.
void RowsEditStep::firstRedo() {
    ado::Recordset& rs = *context_.recordset;
    firstAppended_ = rs.RecordCount();
    before_.reserve(rows_.size());
    for (int row : rows_)
        before_.push_back(rs.rowImage(row));
    {
        ado::Recordset::Batch batch(rs);
        try {
            change_(rs);
        } catch (...) {
            // Back to where it started, so that a failed step leaves nothing behind.
            try {
                // An error while putting the rows back is dropped, so that the one reported is the
                // error that stopped the change.
                putBefore();
            } catch (...) {
            }
            throw;
        }
    }
    after_.reserve(rows_.size());
    for (int row : rows_)
        after_.push_back(rs.rowImage(row));
    const int count = rs.RecordCount();
    appended_.reserve(std::size_t(std::max(0, count - firstAppended_)));
    for (int row = firstAppended_; row < count; ++row)
        appended_.push_back(rs.rowImage(row));
    // From here on redo works from the images, so the change and the data it captured are
    // released.
    change_ = nullptr;
    next_ = Next::Restore;
}

void RowsEditStep::putBefore() {
    ado::Recordset& rs = *context_.recordset;
    ado::Recordset::Batch batch(rs);
    // Comes first because it may raise, and then no row has been restored yet.
    dropAppended(rs, firstAppended_);
    for (std::size_t i = 0; i < before_.size(); ++i)
        rs.restoreRow(rows_[i], before_[i]);
}

void RowsEditStep::putAfter() {
    ado::Recordset& rs = *context_.recordset;
    // The appended rows must get their old indices back, which needs the same row count as before
    // the change.
    if (rs.RecordCount() != firstAppended_)
        throw com::ComError(QStringLiteral("El conjunto de registros ya no tiene esas filas."));
    ado::Recordset::Batch batch(rs);
    for (std::size_t i = 0; i < after_.size(); ++i)
        rs.restoreRow(rows_[i], after_[i]);
    for (const ado::RowImage& image : appended_) {
        rs.AddNew();
        rs.restoreRow(rs.RecordCount() - 1, image);
    }
}

void RowsEditStep::redo() {
    try {
        switch (next_) {
        case Next::Change:
            firstRedo();
            break;
        case Next::Made:
            // Pushed after the change was made: nothing to do, nothing to show.
            next_ = Next::Restore;
            return;
        case Next::Restore:
            putAfter();
            break;
        }
    } catch (const std::exception& error) {
        context_.fault(com::errorDescription(error));
        return;
    }
    context_.showCell(row_, column_);
}

void RowsEditStep::undo() {
    try {
        putBefore();
    } catch (const std::exception& error) {
        context_.fault(com::errorDescription(error));
        return;
    }
    // A step that only appended rows has none to return to, so it shows the last row left: row 9
    // when the additions began at 10, row 0 when there were none before.
    context_.showCell(rows_.empty() ? std::max(0, firstAppended_ - 1) : rows_.front(), column_);
}

DeleteRowsStep::DeleteRowsStep(GridStepContext context, std::vector<int> rows, int column)
    : QUndoCommand(QStringLiteral("Eliminar filas"))
    , context_(std::move(context))
    , rows_(std::move(rows))
    , column_(column) {
    std::sort(rows_.begin(), rows_.end());
}

void DeleteRowsStep::redo() {
    ado::Recordset& rs = *context_.recordset;
    try {
        // What comes back is all that undo has to restore the rows from; each redo replaces it.
        deleted_ = rs.deleteRows(rows_);
    } catch (const std::exception& error) {
        context_.fault(com::errorDescription(error));
        return;
    }
    const int first = rows_.empty() ? 0 : rows_.front();
    // Shows the row that moved up into the gap, or the new last one: deleting rows 8 and 9 of 10
    // shows row 7.
    context_.showCell(std::min(first, rs.RecordCount() - 1), column_);
}

void DeleteRowsStep::undo() {
    ado::Recordset& rs = *context_.recordset;
    try {
        ado::Recordset::Batch batch(rs);
        rs.restoreDeletedRows(deleted_);
    } catch (const std::exception& error) {
        context_.fault(com::errorDescription(error));
        return;
    }
    deleted_ = {};
    context_.showCell(rows_.empty() ? 0 : rows_.front(), column_);
}

} // namespace widgets
