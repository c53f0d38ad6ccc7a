#include "window/CommandInput.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace window {

CommandInput::CommandInput(QWidget* window)
    : window_(window) {
    QCoreApplication::instance()->installEventFilter(this);
}

CommandInput::~CommandInput() {
    // Input queued during the command (the component calls take no events) arrives now and is
    // dropped by the filter, still installed.
    QCoreApplication::processEvents();
    QCoreApplication::instance()->removeEventFilter(this);
}

bool CommandInput::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::Wheel:
        break;
    default:
        return false;
    }
    const auto* widget = qobject_cast<const QWidget*>(watched);
    return widget && widget->window() == window_;
}

} // namespace window
