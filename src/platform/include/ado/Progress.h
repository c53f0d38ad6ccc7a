#pragma once

#include "com/Export.h"

#include <QtGlobal>

namespace ado {

// Told how far a long read or write of a record set file has got, on the thread that asked for
// it, every few thousand rows. `done` grows towards `total`; the unit (bytes, rows) is the
// reporter's own.
class PLATFORM_EXPORT ProgressSink {
public:
    virtual ~ProgressSink();
    virtual void progressed(qint64 done, qint64 total) = 0;
};

// While it lives, the reads and writes of record set files on this thread report to `sink`.
class PLATFORM_EXPORT ProgressScope {
public:
    explicit ProgressScope(ProgressSink* sink);
    ~ProgressScope();
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

private:
    ProgressSink* previous_;
};

// Reports to this thread's sink, if there is one; nothing happens otherwise.
PLATFORM_EXPORT void reportProgress(qint64 done, qint64 total);

} // namespace ado
