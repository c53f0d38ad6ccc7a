// The grid's operations on blocks of cells and rows: copy, paste, append, delete, null, today's
// date; each change is a step of the grid's history.
#include "widgets/GridView.h"

#include "widgets/BlockPaste.h"
#include "widgets/GridCommands.h"
#include "widgets/OperatorInput.h"
#include "widgets/RecordsetModel.h"
#include "widgets/TabSeparatedText.h"
#include "widgets/ValueFamily.h"

#include "com/ComError.h"

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <set>

namespace widgets {

namespace {

// A date, with or without its time of day.
bool holdsDates(ado::DataType type) {
    // Time fields are left out, as they have no day to put today's date in.
    const Family family = familyOf(type);
    return family == Family::Date || family == Family::DateTime;
}

} // namespace

// A row crossed by several selection ranges is collected once for each, so duplicates are removed
// after sorting. Without a selection the current row stands in, and with neither the result is
// empty.
std::vector<int> GridView::selectedRows() const {
    std::vector<int> rows;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(row);
    if (rows.empty() && currentIndex().isValid())
        rows.push_back(currentIndex().row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// Sorted by row and then by column, without duplicates; setSelectedCellsNull() relies on that
// order.
std::vector<std::pair<int, int>> GridView::selectedCells() const {
    std::vector<std::pair<int, int>> cells;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            for (int column = range.left(); column <= range.right(); ++column)
                cells.emplace_back(row, column);
    if (cells.empty() && currentIndex().isValid())
        cells.emplace_back(currentIndex().row(), currentIndex().column());
    std::sort(cells.begin(), cells.end());
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    return cells;
}

// Copies a full rectangle made of every selected row and column, since the clipboard formats have
// no gaps. Selecting only the cells (0,1) and (2,3) gives two lines of two columns, with the
// unselected corners empty.
void GridView::copySelection() const {
    auto rs = recordset();
    if (!rs || !model_)
        return;
    std::set<int> rowSet;
    std::set<int> columnSet;
    for (const auto& [row, column] : selectedCells()) {
        rowSet.insert(row);
        columnSet.insert(column);
    }
    if (rowSet.empty())
        return;
    const std::vector<int> columns(columnSet.begin(), columnSet.end());
    const QItemSelectionModel* selection = selectionModel();
    // With no selection, selectedCells() falls back to the current cell, which isSelected() would
    // reject; this flag lets it be copied.
    const bool anySelected = selection->hasSelection();
    TextBlock block;
    block.reserve(qsizetype(rowSet.size()));
    for (int row : rowSet) {
        QStringList line;
        line.reserve(qsizetype(columns.size()));
        for (int column : columns) {
            const QModelIndex cell = model_->index(row, column);
            if ((anySelected && !selection->isSelected(cell)) || row >= rs->RecordCount() ||
                rs->valueAt(row, column).isNull()) {
                line.append(QString());
                continue;
            }
            // The text that the grid shows; a column drawn as check boxes has none, its value
            // is then copied in the form that typing takes.
            QVariant shown = model_->data(cell, Qt::DisplayRole);
            if (!shown.isValid())
                shown = model_->data(cell, Qt::EditRole);
            line.append(shown.toString());
        }
        block.append(line);
    }
    auto* mime = new QMimeData;
    mime->setText(formatTabSeparated(block));
    mime->setHtml(formatHtmlTable(block));
    // The clipboard takes ownership of the data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(mime);
}

void GridView::paste() {
    // canEdit() also guarantees an open record set, which is why it is not tested for null below.
    // Committing first puts a value still being typed into the record set before the paste; if it
    // is refused, nothing is pasted.
    if (!canEdit() || !commitEditor())
        return;
    auto rs = recordset();
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty())
        return;
    const TextBlock block = parseTabSeparated(text);
    // From the top left corner of the selected block around the current cell, else the current
    // cell; below the last row in a grid without rows.
    int row = rs->RecordCount();
    int column = 0;
    const QModelIndex current = currentIndex();
    if (current.isValid()) {
        row = current.row();
        column = current.column();
        // With the current cell at (5,2) in a selected block of rows 3 to 6 and columns 1 to 2,
        // the paste starts at (3,1).
        for (const QItemSelectionRange& range : selectionModel()->selection())
            if (range.contains(current)) {
                row = range.top();
                column = range.left();
            }
    }
    // The whole block is planned before any cell is written, so a refusal is reported with the
    // record set unchanged.
    PastePlan plan = planPaste(*rs, block, row, column);
    if (!plan.refusal.isEmpty()) {
        report(plan.refusal);
        return;
    }
    if (plan.lineCount == 0)
        return;
    // The count before the paste divides lines that overwrite from lines that append. With 10 rows
    // and 5 lines pasted at row 8, rows 8 and 9 are touched and the last three lines become rows
    // 10 to 12.
    const int rowCount = rs->RecordCount();
    std::vector<int> touched;
    for (int r = plan.firstRow; r < std::min(rowCount, plan.firstRow + plan.lineCount); ++r)
        touched.push_back(r);
    // The leftmost field written is the one shown afterwards; the minimum is searched for, so the
    // order of the plan's fields does not matter.
    const int firstColumn =
        plan.fields.empty() ? 0 : *std::min_element(plan.fields.begin(), plan.fields.end());
    // Shared, so that copying the change does not copy all the values. The plan is moved from here
    // on and must be read through `values`.
    auto values = std::make_shared<PastePlan>(std::move(plan));
    GridStepContext context = stepContext();
    auto change = [values, rowCount](ado::Recordset& target) {
        const PastePlan& p = *values;
        const std::size_t width = p.fields.size();
        for (int l = 0; l < p.lineCount; ++l) {
            const int r = p.firstRow + l;
            // Lines are taken in ascending order, so each new row lands at index r, just below the
            // previous one.
            if (r >= rowCount)
                target.AddNew();
            for (std::size_t c = 0; c < width; ++c) {
                const std::optional<ado::FieldValue>& value = p.values[std::size_t(l) * width + c];
                if (value)
                    target.setValueAt(r, p.fields[c], *value);
            }
        }
    };
    const int firstRow = values->firstRow;
    // The paste happens inside this call, because pushing the step runs it; the undo stack then
    // owns the step.
    run(new RowsEditStep(std::move(context), QStringLiteral("Pegar"), std::move(touched),
                         std::move(change), firstRow, firstColumn));
}

void GridView::appendRow(int column) {
    if (!canEdit() || !commitEditor())
        return;
    auto rs = recordset();
    GridStepContext context = stepContext();
    // No existing row is touched, so the list is empty. The row count, read before the step runs,
    // is the index that the new row will have and so the row to show.
    run(new RowsEditStep(
        std::move(context), QStringLiteral("Agregar fila"), {},
        [](ado::Recordset& target) { target.AddNew(); }, rs->RecordCount(), column));
}

void GridView::deleteSelectedRows() {
    if (!canEdit() || !commitEditor())
        return;
    // Falls back to the current row when nothing is selected. A row counts as soon as one of its
    // cells is selected.
    std::vector<int> rows = selectedRows();
    if (rows.empty())
        return;
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    GridStepContext context = stepContext();
    run(new DeleteRowsStep(std::move(context), std::move(rows), column));
}

void GridView::setSelectedCellsNull() {
    if (!canEdit() || !commitEditor())
        return;
    auto rs = recordset();
    auto cells = std::make_shared<std::vector<std::pair<int, int>>>(selectedCells());
    if (cells->empty())
        return;
    // One column that does not accept null refuses the whole operation, and this is checked before
    // any cell is changed.
    std::set<int> columns;
    std::vector<int> rows;
    for (const auto& [row, column] : *cells) {
        columns.insert(column);
        // The cells are sorted by row, so comparing with the last row added is enough to list each
        // one once.
        if (rows.empty() || rows.back() != row)
            rows.push_back(row);
    }
    for (int column : columns) {
        const ado::FieldInfo& field = rs->fieldInfo(column);
        if (!field.isNullable()) {
            report(QStringLiteral("El campo \"%1\" no admite valores nulos.").arg(field.name));
            return;
        }
    }
    GridStepContext context = stepContext();
    // The operator stays on the current cell; the first cell of the block is used only when there
    // is none.
    const QModelIndex current = currentIndex();
    const int showRow = current.isValid() ? current.row() : cells->front().first;
    const int showColumn = current.isValid() ? current.column() : cells->front().second;
    auto change = [cells](ado::Recordset& target) {
        for (const auto& [row, column] : *cells)
            target.setValueAt(row, column, ado::FieldValue::null());
    };
    run(new RowsEditStep(std::move(context), QStringLiteral("Establecer nulo"), std::move(rows),
                         std::move(change), showRow, showColumn));
}

// An empty result means that the column takes no date. The open editor's key handling uses this
// text too, inserting it at the caret instead of writing the value.
QString GridView::todaysDateText(int column) const {
    auto rs = recordset();
    if (!rs || column < 0 || column >= rs->FieldCount() || !holdsDates(rs->fieldInfo(column).type))
        return {};
    return QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
}

void GridView::putTodaysDate() {
    if (!canEdit() || !commitEditor())
        return;
    const QModelIndex current = currentIndex();
    const QString today = current.isValid() ? todaysDateText(current.column()) : QString();
    // Covers both a grid without a current cell and a column that holds no dates.
    if (today.isEmpty()) {
        QApplication::beep();
        return;
    }
    auto rs = recordset();
    const int row = current.row();
    const int column = current.column();
    ado::FieldValue value;
    try {
        // Goes through the parser for typed input, so the field gets the value it would get from
        // the keyboard. A refusal is reported before any step exists, leaving the history alone.
        value = parseOperatorInput(today, rs->fieldInfo(column));
    } catch (const com::ComError& error) {
        report(error.description());
        return;
    }
    GridStepContext context = stepContext();
    // The parsed value is captured, not the request for today's date, and redo restores the row's
    // image: a redo after midnight still gives the original day.
    run(new RowsEditStep(
        std::move(context), QStringLiteral("Fecha de hoy"), {row},
        [row, column, value](ado::Recordset& target) { target.setValueAt(row, column, value); },
        row, column));
}

} // namespace widgets
