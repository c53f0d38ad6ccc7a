#include "widgets/RecordsetDelegate.h"

#include "widgets/RecordsetModel.h"

#include "ado/FieldDescription.h"
#include "ado/Recordset.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHash>
#include <QHelpEvent>
#include <QLineEdit>
#include <QToolTip>
#include <QValidator>

#include <limits>
#include <vector>

namespace widgets {

namespace {

// Refuses whole an input longer than the field's defined size, counted in UTF-16 units as the
// record set counts it, or ending in half of a character written as a surrogate pair. A length
// limit on the editor would cut a pasted text without a word; refused, the editor keeps its text
// and the operator is told.
class FieldSizeValidator : public QValidator {
public:
    FieldSizeValidator(int limit, QObject* parent)
        : QValidator(parent)
        , limit_(limit) {}
    State validate(QString& input, int&) const override {
        tooLong_ = input.size() > limit_;
        const bool halfPair = !input.isEmpty() && input.back().isHighSurrogate();
        return tooLong_ || halfPair ? Invalid : Acceptable;
    }
    // Whether the last input refused was refused for its length.
    bool refusedTooLong() const { return tooLong_; }

private:
    int limit_;
    mutable bool tooLong_ = false;
};

// What the editor shows near itself when it refuses an insertion too long for the field.
QString editorLimitNotice(const ado::FieldInfo& field) {
    return QStringLiteral("El texto no cabe en el campo \"%1\" (%2); se deja como estaba.")
        .arg(field.name, ado::describeFieldType(field));
}

// What the style's measure of a cell depends on, besides the style and the widget.
struct CellForm {
    QString text;
    int font; // among the fonts met so far
    int features;
    QSize rect;
    QSize decorationSize;
    int decorationPosition;
    int displayAlignment;
    int direction;
    int checkState;
    int state;
    int textElideMode;
    int viewItemPosition;
    const QWidget* widget;

    bool operator==(const CellForm&) const = default;
};

size_t qHash(const CellForm& form, size_t seed = 0) {
    return qHashMulti(seed, form.text, form.font, form.features, form.rect.width(),
                      form.rect.height(), form.decorationSize.width(), form.decorationSize.height(),
                      form.decorationPosition, form.displayAlignment, form.direction,
                      form.checkState, form.widget);
}

} // namespace

// The sizes the style gave while a SameSizes lives.
struct RecordsetDelegate::Measured {
    std::vector<QFont> fonts;
    QHash<CellForm, QSize> sizes;

    int fontNumber(const QFont& font) {
        for (std::size_t i = 0; i < fonts.size(); ++i)
            if (fonts[i] == font)
                return int(i);
        fonts.push_back(font);
        return int(fonts.size() - 1);
    }
};

RecordsetDelegate::RecordsetDelegate(QObject* parent)
    : QStyledItemDelegate(parent) {}

RecordsetDelegate::~RecordsetDelegate() = default;

RecordsetDelegate::SameSizes::SameSizes(const RecordsetDelegate& delegate)
    : delegate_(delegate) {
    delegate_.measured_ = std::make_unique<Measured>();
}

RecordsetDelegate::SameSizes::~SameSizes() {
    delegate_.measured_.reset();
}

QSize RecordsetDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    if (!measured_)
        return QStyledItemDelegate::sizeHint(option, index);
    // As the base class measures: a size the model gives, else the style's for the cell.
    const QVariant given = index.data(Qt::SizeHintRole);
    if (given.isValid())
        return given.toSize();
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    // A cell with an icon is measured each time: its form is more than the key tells.
    if (opt.features & QStyleOptionViewItem::HasDecoration)
        return style->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), widget);
    const CellForm form{opt.text,
                        measured_->fontNumber(opt.font),
                        int(opt.features),
                        opt.rect.size(),
                        opt.decorationSize,
                        int(opt.decorationPosition),
                        int(opt.displayAlignment),
                        int(opt.direction),
                        int(opt.checkState),
                        int(opt.state),
                        int(opt.textElideMode),
                        int(opt.viewItemPosition),
                        widget};
    const auto known = measured_->sizes.constFind(form);
    if (known != measured_->sizes.constEnd())
        return *known;
    const QSize size = style->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), widget);
    measured_->sizes.insert(form, size);
    return size;
}

QWidget* RecordsetDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        const auto* model = qobject_cast<const RecordsetModel*>(index.model());
        const int limit = model ? model->inputLimit(index.column()) : -1;
        if (limit >= 0) {
            auto* validator = new FieldSizeValidator(limit, line);
            line->setValidator(validator);
            // A tooltip and no message box: a box would take the focus and commit the editor.
            const QString notice = editorLimitNotice(model->recordset()->fieldInfo(index.column()));
            connect(line, &QLineEdit::inputRejected, line, [line, validator, notice] {
                if (validator->refusedTooLong())
                    QToolTip::showText(line->mapToGlobal(QPoint(0, line->height())), notice, line);
            });
        }
    }
    return editor;
}

bool RecordsetDelegate::textFits(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    if (opt.text.isEmpty())
        return true;
    const QWidget* widget = opt.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    // The style keeps a margin on each side of the text, and a check box before it.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    QRect area = opt.rect.adjusted(margin, 0, -margin, 0);
    if (opt.features & QStyleOptionViewItem::HasCheckIndicator)
        area.setLeft(
            area.left() +
            style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, widget).width() +
            2 * margin);
    const QFontMetrics metrics(opt.font);
    const bool wraps = opt.features & QStyleOptionViewItem::WrapText;
    const QRect needed = metrics.boundingRect(
        QRect(area.topLeft(), QSize(area.width(), std::numeric_limits<int>::max() / 2)),
        int(opt.displayAlignment) | (wraps ? Qt::TextWordWrap : 0), opt.text);
    // The style lays wrapped lines out a pixel or so tighter than the metrics measure them: a
    // text is cut only when a whole line is missing.
    return needed.width() <= area.width() &&
           needed.height() <= area.height() + metrics.lineSpacing() / 2;
}

bool RecordsetDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (!event || event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    if (textFits(option, index)) {
        QToolTip::hideText();
        event->ignore();
        return false;
    }
    QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view,
                       view ? view->visualRect(index) : QRect());
    return true;
}

} // namespace widgets
