/*
 * Keeps one process-wide thread count that overrides the machine's own until it is set back to 0.
 */
#include "ado/WorkerThreads.h"

#include <atomic>
#include <thread>

namespace ado {

namespace {

std::atomic<unsigned> chosenCount{0};

} // namespace

unsigned workerThreads() {
    const unsigned chosen = chosenCount.load(std::memory_order_relaxed);
    if (chosen > 0)
        return chosen;
    const unsigned machine = std::thread::hardware_concurrency();
    // hardware_concurrency() may return 0 when it cannot tell; callers still get at least 1.
    return machine > 0 ? machine : 1;
}

void setWorkerThreads(unsigned count) {
    chosenCount.store(count, std::memory_order_relaxed);
}

} // namespace ado
