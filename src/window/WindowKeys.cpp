#include "window/WindowKeys.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace window {

namespace {

bool clickIfAvailable(QAbstractButton* button) {
    if (!button || !button->isEnabled() || !button->isVisible())
        return false;
    button->click();
    return true;
}

bool insideGrid(const QWidget* widget) {
    for (; widget; widget = widget->parentWidget())
        if (qobject_cast<const QAbstractItemView*>(widget))
            return true;
    return false;
}

} // namespace

WindowKeys::WindowKeys(QWidget* window, QAbstractButton* defaultButton,
                       QAbstractButton* cancelButton)
    : QObject(window)
    , window_(window)
    , defaultButton_(defaultButton)
    , cancelButton_(cancelButton) {
    window_->installEventFilter(this);
}

bool WindowKeys::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ || event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier)
        return false;
    switch (key->key()) {
    case Qt::Key_Escape:
        return clickIfAvailable(cancelButton_);
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (insideGrid(QApplication::focusWidget()))
            return false;
        return clickIfAvailable(defaultButton_);
    default:
        return false;
    }
}

} // namespace window
