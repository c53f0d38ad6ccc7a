#include "ado/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ado {

namespace {

std::atomic<bool> threadStartsRefused{false};

// One call of runTasks: lives on its caller's stack until every thread it started has ended.
struct Job {
    std::size_t count = 0;
    void (*run)(const void*, std::size_t) = nullptr;
    const void* task = nullptr;
    std::atomic<std::size_t> next{0};
    // The lowest task that failed (count while none did) and its exception.
    std::atomic<std::size_t> firstFailed{0};
    std::exception_ptr error;
    std::mutex errorMutex;

    void runOne(std::size_t k) {
        try {
            run(task, k);
        } catch (...) {
            std::lock_guard lock(errorMutex);
            if (k < firstFailed.load(std::memory_order_relaxed)) {
                error = std::current_exception();
                firstFailed.store(k, std::memory_order_release);
            }
        }
    }

    // Takes tasks until none is left (or the rest is skipped after a failure).
    void work() {
        for (;;) {
            const std::size_t k = next.fetch_add(1, std::memory_order_relaxed);
            if (k >= count || k > firstFailed.load(std::memory_order_acquire))
                return;
            runOne(k);
        }
    }
};

} // namespace

void runTasksOn(std::size_t count, unsigned threads, void (*run)(const void*, std::size_t),
                const void* task) {
    if (count == 0)
        return;
    Job job;
    job.count = count;
    job.run = run;
    job.task = task;
    job.next.store(1, std::memory_order_relaxed); // task 0 is the caller's
    job.firstFailed.store(count, std::memory_order_relaxed);
    const std::size_t helpers = std::min<std::size_t>(std::max(threads, 1u) - 1, count - 1);
    // Threads started for the call: the system places a new thread on an idle processor, where
    // a thread kept waiting is woken on the processor it last ran on or the waker's, busy or
    // not, and then waits there for its turn.
    std::vector<std::thread> started;
    started.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) {
        try {
            if (threadStartsRefused.load(std::memory_order_relaxed))
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
            started.emplace_back([&job] { job.work(); });
        } catch (const std::system_error&) {
            break; // fewer threads: the others and the caller take the tasks
        }
    }
    job.runOne(0);
    job.work();
    for (std::thread& t : started)
        t.join();
    if (job.error)
        std::rethrow_exception(job.error);
}

void refuseThreadStarts(bool refused) {
    threadStartsRefused.store(refused, std::memory_order_relaxed);
}

} // namespace ado
