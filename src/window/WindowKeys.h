#pragma once

#include <QObject>

class QAbstractButton;
class QWidget;

namespace window {

// The keys of a window with a default and a cancel button, for a window that is not a dialog.
// Watches the key presses that reach the window because the control with the focus left them:
// Escape clicks the cancel button; Enter and Return click the default button, except from a grid,
// which keeps them for its own editing. A focused button takes Enter itself, a grid cell being
// edited takes Escape itself (it only cancels the edit).
class WindowKeys : public QObject {
    Q_OBJECT

public:
    WindowKeys(QWidget* window, QAbstractButton* defaultButton, QAbstractButton* cancelButton);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    QAbstractButton* defaultButton_;
    QAbstractButton* cancelButton_;
};

} // namespace window
