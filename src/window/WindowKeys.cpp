/*
 * Filters one window's key presses and turns some into button clicks. A click consumes the key; in
 * every other case the filter returns false and the window handles the key as usual.
 */
#include "window/WindowKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace window {

namespace {

// A hidden or disabled button leaves the key unconsumed.
bool clickIfAvailable(QAbstractButton* button) {
    if (!button || !button->isEnabled() || !button->isVisible())
        return false;
    button->click();
    return true;
}

// False when nothing has the focus; isAncestorOf does not count the widget itself, hence the
// comparison.
bool inside(const QWidget* widget, const QWidget* area) {
    return widget && (widget == area || area->isAncestorOf(widget));
}

} // namespace

WindowKeys::WindowKeys(QWidget* window, QAbstractButton* defaultButton,
                       QAbstractButton* cancelButton, QWidget* defaultArea, QWidget* otherArea)
    : QObject(window)
    , window_(window)
    , defaultButton_(defaultButton)
    , cancelButton_(cancelButton)
    , defaultArea_(defaultArea)
    , otherArea_(otherArea) {
    window_->installEventFilter(this);
}

bool WindowKeys::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ || event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad's Enter carries KeypadModifier, so that one is masked out; with Shift, Ctrl or
    // Alt held the key is left alone.
    const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier)
        return false;
    switch (key->key()) {
    case Qt::Key_Escape:
        return clickIfAvailable(cancelButton_);
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter from elsewhere keeps its local meaning: it must never start a logon that would
        // reload the grids over the rows being typed.
        if (!inside(QApplication::focusWidget(), defaultArea_) && otherArea_->isEnabled())
            return false;
        return clickIfAvailable(defaultButton_);
    default:
        return false;
    }
}

} // namespace window
