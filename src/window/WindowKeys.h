#pragma once

#include <QObject>

class QAbstractButton;
class QWidget;

namespace window {

// The keys of a window with a default and a cancel button, for a window that is not a dialog.
// Watches the key presses that reach the window because the control with the focus left them:
// Escape clicks the cancel button. Enter and Return click the default button only from inside
// `defaultArea`, or from anywhere while `otherArea` is disabled; elsewhere (a check box, the tab
// strip, a navigation bar, a grid) they do nothing. A focused button takes Enter itself, a grid
// cell being edited takes Enter (it commits the edit) and Escape (it cancels the edit) itself.
class WindowKeys : public QObject {
    Q_OBJECT

public:
    WindowKeys(QWidget* window, QAbstractButton* defaultButton, QAbstractButton* cancelButton,
               QWidget* defaultArea, QWidget* otherArea);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    QAbstractButton* defaultButton_;
    QAbstractButton* cancelButton_;
    QWidget* defaultArea_;
    QWidget* otherArea_;
};

} // namespace window
