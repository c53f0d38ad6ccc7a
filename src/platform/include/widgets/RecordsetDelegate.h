#pragma once

#include <QStyledItemDelegate>

namespace widgets {

// Draws and edits the cells of a grid over a RecordsetModel: the editor of a bounded text stops
// at the field's defined size, counted as the record set counts it (UTF-16 units), so that a
// value too long is never typed only to be refused; a longer paste is refused whole with a notice,
// never cut. A cell whose text does not fit shows it whole in a tooltip.
class RecordsetDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Whether the cell's text shows whole in the cell as the option lays it out.
    bool textFits(const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

} // namespace widgets
