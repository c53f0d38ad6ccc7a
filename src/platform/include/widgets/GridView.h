#pragma once

#include "ado/Recordset.h"
#include "widgets/RefusedEdit.h"

#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>
#include <QTableView>

#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QUndoStack;
class QUndoCommand;

namespace widgets {

class RecordsetModel;
struct GridStepContext;

// A grid over a RecordsetModel as a data-entry tool, with the keys that spreadsheets give:
// Enter commits and moves down; Tab and Shift+Tab move cell by cell across rows, and Tab from the
// last cell appends a row; Ctrl+Enter appends a row; Ctrl+Tab and Ctrl+Shift+Tab leave the grid;
// typing replaces a cell and F2 edits it; Ctrl+Supr deletes the selected rows, Supr (also Ctrl+0)
// sets the selected cells to null, Ctrl+; puts today's date; Ctrl+C, Ctrl+V copy and paste blocks
// as tab-separated text; Ctrl+Z and Ctrl+Y (Ctrl+Shift+Z) undo and redo. A context menu offers the
// same. A grid whose model is not editable only moves, selects and copies.
//
// A value that the record set refuses closes its editor without a move; once the operator has been
// told why, the cell's editor opens again holding what they typed, whichever way they left it.
//
// Every change made here, typed values included, is a step of the grid's own history; the history
// ends when the grid is given another record set or when its record set changes by other means
// (a load, a command), since its steps no longer match the rows.
class GridView : public QTableView {
    Q_OBJECT

public:
    explicit GridView(QWidget* parent = nullptr);
    ~GridView() override;

    // Takes a RecordsetModel (any other model is shown without the editing tools).
    void setModel(QAbstractItemModel* model) override;
    RecordsetModel* recordsetModel() const;

    // Where messages to the operator go (refused pastes, fields that admit no null).
    void setMessageHandler(std::function<void(const QString&)> handler);
    QUndoStack* history() const { return history_; }

    // Commits a value still being typed in a cell and closes its editor; false when the value
    // was refused, and also while a value refused before waits to be given back to its editor.
    bool commitEditor();

    // The grid's operations, as its keys and context menu run them.
    void copySelection() const;
    void paste();
    // Appends a row (AddNew) and makes the given column of it current; nothing in a grid that
    // cannot be edited.
    void appendRow(int column = 0);
    void deleteSelectedRows();
    void setSelectedCellsNull();
    void putTodaysDate();
    void undo();
    void redo();

    // The context menu as it stands now; the caller owns it.
    QMenu* createContextMenu(QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void commitData(QWidget* editor) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool canEdit() const;
    std::shared_ptr<ado::Recordset> recordset() const;
    void moveToCell(int row, int column);
    void moveDown();
    void moveByTab(bool forward);
    void leaveGrid(bool forward);
    std::vector<int> selectedRows() const;
    std::vector<std::pair<int, int>> selectedCells() const;
    GridStepContext stepContext();
    void run(QUndoCommand* step);
    void applyStep(const std::function<void()>& action);
    void report(const QString& message) const;
    void watch(const std::shared_ptr<ado::Recordset>& recordset);
    void onRecordsetChange(const ado::RecordsetChange& change);
    void recordEdit(int row, int column, const std::function<void()>& change);
    QString todaysDateText(int column) const;
    void giveBackRefusedEdit();
    bool holdsClick(QEvent* event);
    void showOwnPage();

    QPointer<RecordsetModel> model_;
    QUndoStack* history_ = nullptr;
    std::function<void(const QString&)> messageHandler_;
    std::weak_ptr<ado::Recordset> watched_;
    ado::Recordset::ObserverId observer_ = -1;
    int applying_ = 0;             // inside a step of the history: its changes are not from outside
    QString fault_;                // why the last step could not be done or undone
    bool refusedInCommit_ = false; // the value committed last was refused
    QPersistentModelIndex editing_; // the cell whose editor is open
    RefusedEdit refused_;           // what the operator typed where the value was refused
    bool heldClick_ = false;        // the click that ended a refused edit: it moves nothing
};

} // namespace widgets
