// The record set's tasks on several threads: every task runs once, on no more threads than asked
// for and with task 0 on the calling thread; the lowest failed task's exception reaches the
// caller; a task may run tasks itself; every task but the caller's can have a thread of its own;
// where no thread can be started, the caller runs every task.
#include "ado/WorkerPool.h"

#include <QTest>

#include <algorithm>

#include <atomic>
#include <latch>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class TestWorkerPool : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runsEveryTaskOnce_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("threads");
        QTest::newRow("no task") << 0 << 4;
        QTest::newRow("one task, many threads") << 1 << 8;
        QTest::newRow("one thread: the caller alone") << 50 << 1;
        QTest::newRow("zero threads: the caller alone") << 50 << 0;
        QTest::newRow("fewer tasks than threads") << 3 << 16;
        QTest::newRow("many tasks") << 5000 << 6;
    }

    void runsEveryTaskOnce() {
        QFETCH(int, count);
        QFETCH(int, threads);
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
        std::mutex mutex;
        std::set<std::thread::id> seen;
        std::thread::id firstTaskThread;
        ado::runTasks(std::size_t(count), unsigned(threads), [&](std::size_t k) {
            runs[k].fetch_add(1);
            std::lock_guard lock(mutex);
            seen.insert(std::this_thread::get_id());
            if (k == 0)
                firstTaskThread = std::this_thread::get_id();
        });
        for (int k = 0; k < count; ++k)
            QVERIFY2(runs[std::size_t(k)].load() == 1, qPrintable(QString::number(k)));
        if (count == 0)
            return;
        QCOMPARE(firstTaskThread, std::this_thread::get_id());
        QVERIFY(seen.size() <= std::size_t(std::max(threads, 1)));
        QVERIFY(seen.size() <= std::size_t(count));
        if (threads <= 1)
            QCOMPARE(seen, std::set<std::thread::id>{std::this_thread::get_id()});
    }

    void rethrowsLowestFailedTask_data() {
        QTest::addColumn<int>("threads");
        QTest::addColumn<std::vector<int>>("failing");
        QTest::addColumn<int>("expected");
        QTest::newRow("one thread") << 1 << std::vector<int>{7, 3} << 3;
        QTest::newRow("task 0, the caller's") << 4 << std::vector<int>{0, 90} << 0;
        QTest::newRow("last task") << 4 << std::vector<int>{99} << 99;
        QTest::newRow("several, on threads") << 8 << std::vector<int>{60, 20, 41} << 20;
    }

    void rethrowsLowestFailedTask() {
        QFETCH(int, threads);
        QFETCH(std::vector<int>, failing);
        QFETCH(int, expected);
        std::vector<std::atomic<int>> runs(100);
        try {
            ado::runTasks(100, unsigned(threads), [&](std::size_t k) {
                runs[k].fetch_add(1);
                if (std::find(failing.begin(), failing.end(), int(k)) != failing.end())
                    throw std::runtime_error(std::to_string(k));
            });
            QFAIL("no exception");
        } catch (const std::runtime_error& e) {
            QCOMPARE(std::string(e.what()), std::to_string(expected));
        }
        // Every task below the failed one ran, once; none ran twice.
        for (int k = 0; k < 100; ++k) {
            QVERIFY(runs[std::size_t(k)].load() <= 1);
            if (k < expected)
                QCOMPARE(runs[std::size_t(k)].load(), 1);
        }
        // Tasks run as before afterwards.
        std::atomic<int> after{0};
        ado::runTasks(50, unsigned(threads), [&](std::size_t) { after.fetch_add(1); });
        QCOMPARE(after.load(), 50);
    }

    void nestedCallsEnd_data() {
        QTest::addColumn<int>("threads");
        QTest::newRow("two threads") << 2;
        QTest::newRow("more threads than tasks") << 12;
        QTest::newRow("one thread") << 1;
    }

    void nestedCallsEnd() {
        // Tasks that run tasks again, three deep: each level's call ends.
        QFETCH(int, threads);
        std::atomic<int> leaves{0};
        ado::runTasks(8, unsigned(threads), [&](std::size_t) {
            ado::runTasks(6, unsigned(threads), [&](std::size_t) {
                ado::runTasks(5, unsigned(threads), [&](std::size_t) { leaves.fetch_add(1); });
            });
        });
        QCOMPARE(leaves.load(), 8 * 6 * 5);
    }

    void startsAThreadForEveryTaskButTheCallers() {
        // Every task waits until all of them have started: this ends only when each task but the
        // caller's has a thread of its own, first with a few, then with more.
        for (const unsigned threads : {2u, 5u, 3u, 9u}) {
            std::latch allStarted(threads);
            ado::runTasks(threads, threads, [&](std::size_t) { allStarted.arrive_and_wait(); });
        }
    }

    void callerRunsEveryTaskWhereNoThreadStarts() {
        // A system that refuses to start threads: the tasks still run, once each, on the caller,
        // and the lowest failure still reaches it.
        ado::refuseThreadStarts(true);
        std::vector<int> runs(20);
        std::set<std::thread::id> seen;
        bool failed = false;
        try {
            ado::runTasks(runs.size(), 8, [&](std::size_t k) {
                ++runs[k];
                seen.insert(std::this_thread::get_id());
                if (k == 12)
                    throw std::runtime_error("12");
            });
        } catch (const std::runtime_error& e) {
            failed = std::string(e.what()) == "12";
        }
        ado::refuseThreadStarts(false);
        QVERIFY(failed);
        QCOMPARE(seen, std::set<std::thread::id>{std::this_thread::get_id()});
        for (int k = 0; k <= 12; ++k)
            QCOMPARE(runs[std::size_t(k)], 1);
    }
};

QTEST_APPLESS_MAIN(TestWorkerPool)
#include "tst_worker_pool.moc"
