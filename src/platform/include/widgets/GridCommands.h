#pragma once

#include "ado/Recordset.h"

#include <QString>
#include <QUndoCommand>

#include <functional>
#include <memory>
#include <vector>

namespace widgets {

// What the grid's undoable steps share: the record set they change, where the grid puts its
// current cell once a step is done or undone, and where a step that could not be done or undone
// says why (the grid then ends its history: the record set no longer matches it).
struct GridStepContext {
    std::shared_ptr<ado::Recordset> recordset;
    std::function<void(int row, int column)> showCell;
    std::function<void(const QString& fault)> fault;
};

// Values set in some rows and rows appended at the end, as one step. Undone, the touched rows get
// back their values and pending states and the appended rows vanish, leaving nothing in a saved
// file; done again, the rows get the values that the change gave them.
class RowsEditStep : public QUndoCommand {
public:
    // The first redo runs `change`, which may set values in `rows` and append rows at the end and
    // nothing else. `row` and `column` are the cell shown afterwards.
    RowsEditStep(GridStepContext context, const QString& text, std::vector<int> rows,
                 std::function<void(ado::Recordset&)> change, int row, int column);
    // A change to one row already made (a value typed in a cell); `before` is the row as it was.
    RowsEditStep(GridStepContext context, const QString& text, int row, ado::RowImage before,
                 int column);

    void undo() override;
    void redo() override;

private:
    void firstRedo();
    void putBefore();
    void putAfter();

    GridStepContext context_;
    std::vector<int> rows_;
    std::vector<ado::RowImage> before_;
    std::vector<ado::RowImage> after_;
    std::vector<ado::RowImage> appended_;
    std::function<void(ado::Recordset&)> change_;
    int firstAppended_ = 0;
    int row_;
    int column_;
    // What the next redo does: make the change, nothing (it was made before the step was pushed),
    // or give the rows the images that the change left.
    enum class Next { Change, Made, Restore } next_ = Next::Change;
};

// Rows deleted through the record set's Delete, as one step; undone, they come back in their
// places with their values and pending states.
class DeleteRowsStep : public QUndoCommand {
public:
    DeleteRowsStep(GridStepContext context, std::vector<int> rows, int column);

    void undo() override;
    void redo() override;

private:
    GridStepContext context_;
    std::vector<int> rows_;
    ado::DeletedRows deleted_;
    int column_;
};

} // namespace widgets
