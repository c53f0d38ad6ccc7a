#include "widgets/ColumnSizing.h"

#include "widgets/DisplayText.h"
#include "widgets/RecordsetDelegate.h"
#include "widgets/RecordsetModel.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>

#include <algorithm>
#include <optional>
#include <vector>

namespace widgets {

namespace {

constexpr int sampledLines = 200;
constexpr int wrappedLines = 1000; // more lines than this are not measured one by one
constexpr int narrowestWrapped = 120;

// The width that the grid's lines have, known also before the grid was first shown (a hidden tab
// page's grid has not yet laid out its viewport).
int viewWidth(QTableView* grid) {
    int width = grid->contentsRect().width();
    if (!grid->verticalHeader()->isHidden())
        width -= grid->verticalHeader()->sizeHint().width();
    if (grid->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        width -= grid->verticalScrollBar()->sizeHint().width();
    return std::max(width, 0);
}

// The width that a usual value of the column's field takes in a cell.
int typicalWidth(QTableView* grid, int column) {
    const auto* model = qobject_cast<const RecordsetModel*>(grid->model());
    if (!model || !model->recordset() || column >= model->recordset()->FieldCount())
        return 0;
    const QString text = typicalText(model->recordset()->fieldInfo(column));
    if (text.isEmpty())
        return 0;
    const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
    return grid->fontMetrics().horizontalAdvance(text) + 2 * margin + 2;
}

} // namespace

void fitColumns(QTableView* grid, const ColumnFit& fit, bool growOnly) {
    const QAbstractItemModel* model = grid->model();
    if (!model)
        return;
    const int columns = model->columnCount();
    if (columns == 0)
        return;
    QHeaderView* header = grid->horizontalHeader();
    header->setResizeContentsPrecision(sampledLines);
    std::vector<int> widths(std::size_t(columns), 0);
    // The table's own measure of a column's lines, public through its base class; alike cells
    // measured once.
    const QAbstractItemView* view = grid;
    std::optional<RecordsetDelegate::SameSizes> sameSizes;
    if (const auto* delegate = qobject_cast<const RecordsetDelegate*>(grid->itemDelegate()))
        sameSizes.emplace(*delegate);
    for (int c = 0; c < columns; ++c) {
        int wanted = std::max(header->sectionSizeHint(c), view->sizeHintForColumn(c));
        if (fit.roomForTypicalValues)
            wanted = std::max(wanted, typicalWidth(grid, c));
        widths[std::size_t(c)] = std::min(wanted, fit.maximumWidth);
        if (growOnly)
            widths[std::size_t(c)] = std::max(widths[std::size_t(c)], header->sectionSize(c));
    }
    if (fit.wrapToView) {
        int total = 0;
        for (int w : widths)
            total += w;
        const int available = viewWidth(grid);
        if (total > available) {
            const auto widest = std::max_element(widths.begin(), widths.end());
            const int others = total - *widest;
            *widest = std::max({available - others, narrowestWrapped,
                                header->sectionSizeHint(int(widest - widths.begin()))});
        }
    }
    for (int c = 0; c < columns; ++c)
        header->resizeSection(c, widths[std::size_t(c)]);
    if (fit.wrapToView) {
        grid->setWordWrap(true);
        if (model->rowCount() <= wrappedLines)
            grid->resizeRowsToContents();
    }
}

} // namespace widgets
