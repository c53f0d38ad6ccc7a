#include "ado/Progress.h"

namespace ado {

namespace {

// One sink per thread: the reader's and writer's helper threads have none and report nothing.
thread_local ProgressSink* currentSink = nullptr;

} // namespace

ProgressSink::~ProgressSink() = default;

ProgressScope::ProgressScope(ProgressSink* sink)
    : previous_(currentSink) {
    currentSink = sink;
}

ProgressScope::~ProgressScope() {
    currentSink = previous_;
}

void reportProgress(qint64 done, qint64 total) {
    if (currentSink)
        currentSink->progressed(done, total);
}

} // namespace ado
