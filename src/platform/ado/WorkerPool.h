#pragma once

#include "com/Export.h"

#include <cstddef>

namespace ado {

// The record set's worker threads, started on first use and kept for the life of the process,
// so that a small read or save does not pay for starting threads.
//
// Runs task(k) for every k in [0, count) on up to `threads` threads. The calling thread runs
// task 0 first, then takes whatever is left beside the pool's threads, so that task 0 is the
// place for work that must stay on the calling thread (its progress, its device). Returns when
// every task has ended, then rethrows the exception of the lowest k that let one out; tasks above
// a failed one that had not started yet are skipped. With one thread, or one task, everything runs
// on the calling thread alone.
//
// A task may call runTasks itself: a caller never waits for a task that no thread has started,
// so a call made on a pool thread (or with every pool thread busy) still ends, the caller then
// running its tasks alone.
PLATFORM_EXPORT void runTasksOn(std::size_t count, unsigned threads,
                                void (*run)(const void* task, std::size_t k), const void* task);

template <class Task> void runTasks(std::size_t count, unsigned threads, const Task& task) {
    runTasksOn(
        count, threads, [](const void* t, std::size_t k) { (*static_cast<const Task*>(t))(k); },
        &task);
}

// How many threads the pool holds today (for tests): it grows to what a call asks for and
// never shrinks.
PLATFORM_EXPORT unsigned poolThreads();

} // namespace ado
