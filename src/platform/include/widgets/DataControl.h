#pragma once

#include "ado/Recordset.h"
#include "widgets/ColumnSizing.h"

#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>

class QLabel;
class QTableView;
class QToolButton;

namespace widgets {

class RecordsetModel;

// A data source: holds one shared record set or none, opens nothing by itself, and shows a
// horizontal navigation bar (first, previous, caption, next, last) that shares the current row
// with its bound grid. Stepping back from the first row stays there; stepping on from the last
// row appends a row of empty values when the data source appends, and stays there otherwise.
class DataControl : public QWidget {
    Q_OBJECT

public:
    explicit DataControl(QWidget* parent = nullptr);
    ~DataControl() override;

    // The record set held, shared by reference, or none.
    std::shared_ptr<ado::Recordset> Recordset() const;
    // Holds the given record set, or none, from now on and drops its own reference to the one it
    // held; the bound grid shows the new fields and rows at once. Raises com::ComError, holding
    // what it held, when the record set is not open.
    void setRecordset(std::shared_ptr<ado::Recordset> recordset);

    // Shows the held record set in `grid` (one grid per data source) and lets the grid and the
    // bar share the current row. The data source owns the grid's model. In an editable grid,
    // Ctrl+0 sets the current cell to null (typing nothing gives null only outside texts); a
    // GridView brings its own keys, and the bar's appends go into its history.
    void bindGrid(QTableView* grid);
    QTableView* grid() const { return grid_; }
    RecordsetModel* model() const { return model_; }

    // How the grid's columns are sized when a record set is placed: to headers and contents
    // within a maximum width by default. When a batch replaces rows in it (the load command), the
    // columns only widen where the new contents need it.
    void setColumnFit(const ColumnFit& fit) { columnFit_ = fit; }

    void setAppendsOnNext(bool appends) { appendsOnNext_ = appends; }
    bool appendsOnNext() const { return appendsOnNext_; }

    void setCaption(const QString& caption);
    QString caption() const;

    // Lets the operator change values in the grid; refusals go to `handler`, and so does a
    // failure to move to another row (without a handler it is logged).
    void setEditable(bool editable, std::function<void(const QString&)> handler = {});

    void moveFirst();
    void movePrevious();
    void moveNext();
    void moveLast();

Q_SIGNALS:
    // Another record set, or none, was placed in the data source.
    void recordsetPlaced();

private:
    void syncGridToCursor();
    void syncCursorToGrid(int row);
    void setNullAtCurrentCell();
    void fitGridColumns(bool placed);
    void navigationFailed(const std::exception& error);

    std::shared_ptr<ado::Recordset> recordset_;
    RecordsetModel* model_ = nullptr;
    QTableView* grid_ = nullptr;
    QLabel* caption_ = nullptr;
    QToolButton* first_ = nullptr;
    QToolButton* previous_ = nullptr;
    QToolButton* next_ = nullptr;
    QToolButton* last_ = nullptr;
    std::function<void(const QString&)> messageHandler_;
    ColumnFit columnFit_;
    bool appendsOnNext_ = false;
    bool syncing_ = false;
};

} // namespace widgets
