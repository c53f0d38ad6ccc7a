#pragma once

#include <QObject>

class QWidget;

namespace window {

// While a command of the window runs, the operator's clicks and keys on that window are dropped,
// not kept for later: a receipt entered by the first click of a double click must not be entered
// again by the second. Other windows (the command's own message boxes) take input as usual.
// On destruction, the input that the window system queued while the command ran is taken and
// dropped too, before the filter goes.
class CommandInput : public QObject {
    Q_OBJECT

public:
    explicit CommandInput(QWidget* window);
    ~CommandInput() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
};

} // namespace window
