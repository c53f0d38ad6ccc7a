#pragma once

#include <QStyledItemDelegate>

#include <memory>

namespace widgets {

// Draws and edits the cells of a grid over a RecordsetModel: the editor of a bounded text stops
// at the field's defined size, counted as the record set counts it (UTF-16 units), so that a
// value too long is never typed only to be refused; a longer paste is refused whole with a notice,
// never cut. A cell whose text does not fit shows it whole in a tooltip.
class RecordsetDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit RecordsetDelegate(QObject* parent = nullptr);
    ~RecordsetDelegate() override;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Whether the cell's text shows whole in the cell as the option lays it out.
    bool textFits(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // While one lives, cells that the style lays out alike (the same text, font and form) are
    // measured by the style once: fitting a grid's columns measures a few hundred lines of each,
    // with many values repeated, and the style's text layout is most of that work. The sizes are
    // the style's own; they are kept only as long as this lives, so that a change of style or
    // font afterwards is measured afresh.
    class SameSizes {
    public:
        explicit SameSizes(const RecordsetDelegate& delegate);
        ~SameSizes();
        SameSizes(const SameSizes&) = delete;
        SameSizes& operator=(const SameSizes&) = delete;

    private:
        const RecordsetDelegate& delegate_;
    };

private:
    struct Measured;
    mutable std::unique_ptr<Measured> measured_;
};

} // namespace widgets
