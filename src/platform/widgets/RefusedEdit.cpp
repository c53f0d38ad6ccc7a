#include "widgets/RefusedEdit.h"

#include <QLineEdit>
#include <QMetaProperty>
#include <QWidget>

namespace widgets {

void RefusedEdit::keep(const QModelIndex& cell, const QWidget* editor) {
    if (!editor || !cell.isValid()) {
        kept_.reset();
        return;
    }
    // The user property is what a delegate reads out of any editor (a line editor's text).
    const QMetaProperty property = editor->metaObject()->userProperty();
    kept_ = Kept{cell, property.isValid() ? property.read(editor) : QVariant()};
}

std::optional<RefusedEdit::Kept> RefusedEdit::take() {
    std::optional<Kept> kept = std::move(kept_);
    kept_.reset();
    if (kept && !kept->cell.isValid())
        return std::nullopt;
    return kept;
}

void RefusedEdit::giveBack(QWidget* editor, const QVariant& value) {
    if (!editor || !value.isValid())
        return;
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        // setText, unlike typing, is not held to the validator: the text comes back whole.
        line->setText(value.toString());
        line->end(false);
        return;
    }
    const QMetaProperty property = editor->metaObject()->userProperty();
    if (property.isValid())
        property.write(editor, value);
}

} // namespace widgets
