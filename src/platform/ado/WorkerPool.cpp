#include "ado/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ado {

namespace {

// Threads that a call wakes itself; the others are woken by the threads that joined.
constexpr unsigned directWakeUps = 3;

// More threads than this are never started, whatever a call asks for.
constexpr unsigned mostPoolThreads = 256;

// One call of runTasks: lives on its caller's stack until every thread that joined it has left.
struct Job {
    std::size_t count = 0;
    void (*run)(const void*, std::size_t) = nullptr;
    const void* task = nullptr;
    std::atomic<std::size_t> next{0};
    // The lowest task that failed (count while none did) and its exception.
    std::atomic<std::size_t> firstFailed{0};
    std::exception_ptr error;
    std::mutex errorMutex;
    // Guarded by the pool's mutex: pool threads still to join, pool threads inside.
    unsigned wanted = 0;
    unsigned inside = 0;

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

class Pool {
public:
    void run(Job& job, unsigned helpers) {
        unsigned wanted;
        {
            std::lock_guard lock(mutex_);
            startThreads(helpers);
            wanted = std::min(helpers, threads_);
            job.wanted = wanted;
            if (wanted > 0)
                jobs_.push_back(&job);
        }
        // A few threads are woken here and each thread that joins wakes one more: wake-ups from
        // one processor alone leave the threads starting crowded on few processors.
        for (unsigned t = 0; t < std::min(wanted, directWakeUps); ++t)
            wake_.notify_one();
        job.runOne(0);
        job.work();
        std::unique_lock lock(mutex_);
        // Nothing is left to take: threads that have not joined yet are not waited for.
        if (job.wanted > 0) {
            job.wanted = 0;
            jobs_.erase(std::find(jobs_.begin(), jobs_.end(), &job));
        }
        left_.wait(lock, [&] { return job.inside == 0; });
    }

    unsigned threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    // Under mutex_. A thread that cannot be started leaves the pool smaller: the callers take
    // the tasks themselves.
    void startThreads(unsigned wanted) {
        wanted = std::min(wanted, mostPoolThreads);
        while (threads_ < wanted && !cannotStart_) {
            try {
                // Detached: the process may end with the pool waiting, and nothing joins it then.
                std::thread([this] { serve(); }).detach();
                ++threads_;
            } catch (const std::system_error&) {
                cannotStart_ = true;
            }
        }
    }

    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !jobs_.empty(); });
            Job& job = *jobs_.front();
            if (--job.wanted == 0)
                jobs_.pop_front();
            ++job.inside;
            const bool more = !jobs_.empty();
            lock.unlock();
            if (more)
                wake_.notify_one();
            job.work();
            lock.lock();
            if (--job.inside == 0)
                left_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable left_;
    std::deque<Job*> jobs_;
    unsigned threads_ = 0;
    bool cannotStart_ = false;
};

// Never destroyed: its threads may still wait on it while the process exits.
Pool& pool() {
    static Pool* const instance = new Pool;
    return *instance;
}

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
    if (helpers == 0) {
        job.runOne(0);
        job.work();
    } else
        pool().run(job, unsigned(helpers));
    if (job.error)
        std::rethrow_exception(job.error);
}

unsigned poolThreads() {
    return pool().threads();
}

} // namespace ado
