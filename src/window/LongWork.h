#pragma once

#include "ado/Progress.h"
#include "ado/Recordset.h"

#include <QElapsedTimer>
#include <QString>

#include <memory>

class QProgressDialog;
class QWidget;

namespace window {

// The busy cursor for as long as a command runs.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// The ordinary cursor while a command waits for the operator (a message), also in the middle of a
// busy command.
class OrdinaryCursor {
public:
    OrdinaryCursor();
    ~OrdinaryCursor();
    OrdinaryCursor(const OrdinaryCursor&) = delete;
    OrdinaryCursor& operator=(const OrdinaryCursor&) = delete;

private:
    bool pushed_ = false;
};

// Files from this size on are read or written with a progress dialog.
constexpr qint64 longWorkBytes = 4 * 1024 * 1024;

// Whether saving or copying the record set's rows is long work: its file would be of that size,
// roughly (a value seldom takes fewer than 16 bytes of it).
bool isLongWork(const ado::Recordset& recordset);

// A modal progress dialog, captioned `label` and fed by the record set reader's or writer's
// progress on this thread, for as long as it lives. The operator cannot cancel it, close it or
// reach the window behind it; the work runs on the window's thread and the dialog repaints as
// the reports move it: each hundredth of the work, at most once a frame, and every quarter.
class FileProgress : public ado::ProgressSink {
public:
    FileProgress(QWidget* window, const QString& label);
    ~FileProgress() override;

    void progressed(qint64 done, qint64 total) override;

private:
    std::unique_ptr<QProgressDialog> dialog_;
    QElapsedTimer sinceRepaint_;
    ado::ProgressScope scope_;
};

} // namespace window
