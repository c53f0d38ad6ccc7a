#pragma once

#include "com/Export.h"

#include <cstddef>

namespace ado {

// The record set's work on several threads: the reader's pieces, the writer's formatting, the
// row copy and the column moves all run their tasks through here.
//
// Runs task(k) for every k in [0, count) on up to `threads` threads. The calling thread runs
// task 0 first, then takes whatever is left beside the threads started for the call, so that
// task 0 is the place for work that must stay on the calling thread (its progress, its device).
// Returns when every task has ended and the threads are gone, then rethrows the exception of the
// lowest k that let one out; tasks above a failed one that had not started yet are skipped. With
// one thread, or one task, everything runs on the calling thread alone. A thread that cannot be
// started leaves its share to the others and the caller.
//
// A task may call runTasks itself: each call starts threads of its own.
PLATFORM_EXPORT void runTasksOn(std::size_t count, unsigned threads,
                                void (*run)(const void* task, std::size_t k), const void* task);

template <class Task> void runTasks(std::size_t count, unsigned threads, const Task& task) {
    runTasksOn(
        count, threads, [](const void* t, std::size_t k) { (*static_cast<const Task*>(t))(k); },
        &task);
}

// For tests: while set, runTasks starts no thread, as on a system that refuses to start one.
PLATFORM_EXPORT void refuseThreadStarts(bool refused);

} // namespace ado
