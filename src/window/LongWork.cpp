#include "window/LongWork.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QProgressDialog>

#include <algorithm>

namespace window {

namespace {

constexpr int steps = 1000;
// A frame of a 60 Hz screen: repainting more often shows nothing more.
constexpr qint64 frameMilliseconds = 16;

// A progress dialog without a way out: Escape and the title bar's close do nothing, since the
// work it shows cannot be stopped half-way.
class UncancellableProgress : public QProgressDialog {
public:
    using QProgressDialog::QProgressDialog;

protected:
    void reject() override {}
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

} // namespace

bool isLongWork(const ado::Recordset& recordset) {
    constexpr qint64 bytesPerValue = 16;
    return qint64(recordset.RecordCount()) * qint64(recordset.FieldCount() + 1) * bytesPerValue >=
           longWorkBytes;
}

BusyCursor::BusyCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor() {
    QApplication::restoreOverrideCursor();
}

OrdinaryCursor::OrdinaryCursor() {
    if (QApplication::overrideCursor()) {
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        pushed_ = true;
    }
}

OrdinaryCursor::~OrdinaryCursor() {
    if (pushed_)
        QApplication::restoreOverrideCursor();
}

FileProgress::FileProgress(QWidget* window, const QString& label)
    : dialog_(std::make_unique<UncancellableProgress>(
          label, QString(), 0, steps, window && window->isVisible() ? window : nullptr))
    , scope_(this) {
    dialog_->setWindowTitle(QApplication::applicationName());
    dialog_->setWindowModality(Qt::ApplicationModal);
    dialog_->setCancelButton(nullptr);
    dialog_->setMinimumDuration(0);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setMinimumWidth(320);
    dialog_->setValue(0);
}

FileProgress::~FileProgress() = default;

void FileProgress::progressed(qint64 done, qint64 total) {
    if (total <= 0)
        return;
    const int value = int(std::clamp<qint64>(done * steps / total, 0, steps));
    // Repainting costs time of its own: once for each hundredth of the work is sign of life
    // enough, and no more often than a screen shows a new frame (a fast read would otherwise
    // repaint a hundred times in a few frames). Each quarter of the work is shown however fast
    // it goes. A modal dialog's setValue also lets the event loop run, so it repaints; input
    // elsewhere stays blocked by its modality.
    const int shown = dialog_->value();
    if (value < shown + steps / 100)
        return;
    const bool nextQuarter = value / (steps / 4) > shown / (steps / 4);
    if (!nextQuarter && sinceRepaint_.isValid() && sinceRepaint_.elapsed() < frameMilliseconds)
        return;
    const bool shownBefore = dialog_->isVisible();
    dialog_->setValue(value);
    // The value that first shows the dialog only shows it: painted at once, not at the next
    // report, which may be the last.
    if (!shownBefore && dialog_->isVisible())
        QCoreApplication::processEvents();
    sinceRepaint_.start();
}

} // namespace window
