/*
 * Checks how work moves between threads: onto the main thread, onto the global pool, spread over
 * parallel iterations, delayed by a clock, and through a serial queue with a thread of its own.
 * Tasks for the main thread run only when its event loop turns, so tests wait with waitUntil,
 * which lets queued work run, instead of blocking. Several results are plain variables on purpose,
 * since they are touched on one thread or read after a join or sync.
 */
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Clock.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(Dispatch, MainFromAWorkerRunsOnTheMainThreadInOrder) {
    ASSERT_TRUE(Dispatch::isMainThread());
    std::vector<int> order;
    std::atomic<bool> ranOnMain{true};
    std::thread worker([&] {
        EXPECT_FALSE(Dispatch::isMainThread());
        for (int i = 0; i < 50; ++i)
            Dispatch::main([&, i] {
                if (!Dispatch::isMainThread())
                    ranOnMain = false;
                order.push_back(i);
            });
    });
    // Joining before any event loop turn shows that main() only queues: if it waited for the main
    // thread, this join would deadlock. The vector needs no lock because only the main thread
    // fills it.
    worker.join();
    ASSERT_TRUE(testsupport::waitUntil([&] { return order.size() == 50; }));
    EXPECT_TRUE(ranOnMain.load());
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(Dispatch, MainSyncWaitsForTheMainThreadAndRunsInlineOnIt) {
    bool inline_ = false;
    // Queueing to the main thread and then waiting on that same thread would never finish, so the
    // call has to run inline.
    Dispatch::mainSync([&] { inline_ = true; });
    EXPECT_TRUE(inline_); // no event loop turn needed

    std::atomic<bool> workerDone{false};
    bool ranOnMain = false;
    std::thread worker([&] {
        Dispatch::mainSync([&] { ranOnMain = Dispatch::isMainThread(); });
        workerDone = true;
    });
    // The wait must come before the join. The worker is blocked until the main thread runs its
    // task, so joining first would deadlock.
    ASSERT_TRUE(testsupport::waitUntil([&] { return workerDone.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnMain);
}

TEST(Dispatch, GlobalRunsOffTheMainThread) {
    std::atomic<int> offMain{0};
    for (int i = 0; i < 4; ++i)
        Dispatch::global([&] {
            if (!Dispatch::isMainThread())
                offMain.fetch_add(1);
        });
    EXPECT_TRUE(testsupport::waitUntil([&] { return offMain.load() == 4; }));
}

TEST(Dispatch, ApplyRunsEachIterationOnceAndReturnsWhenAllHaveRun) {
    std::vector<std::atomic<int>> runs(500);
    Dispatch::apply(int(runs.size()), [&](int i) {
        // Ten of the 500 iterations (0, 50, up to 450) are slow, so returning before all have
        // finished would likely leave a count at 0.
        if (i % 50 == 0)
            QThread::usleep(500);
        runs[size_t(i)].fetch_add(1);
    });
    for (const auto& count : runs)
        ASSERT_EQ(count.load(), 1);
    bool ran = false;
    // A count of zero returns without calling the body.
    Dispatch::apply(0, [&](int) { ran = true; });
    EXPECT_FALSE(ran);
}

TEST(Dispatch, ApplyFinishesOnTheCallerWhenThePoolIsBusy) {
    QThreadPool* pool = QThreadPool::globalInstance();
    std::atomic<bool> release{false};
    std::atomic<int> blocked{0};
    // Occupies all pool threads until release is set, leaving no helper for apply.
    for (int i = 0; i < pool->maxThreadCount(); ++i)
        pool->start([&] {
            blocked.fetch_add(1);
            while (!release.load())
                QThread::msleep(1);
        });
    ASSERT_TRUE(testsupport::waitUntil([&] { return blocked.load() == pool->maxThreadCount(); }));
    std::atomic<int> onCaller{0};
    // All 20 iterations must run on the calling thread. Waiting for a pool thread here would hang,
    // because release is set only afterwards.
    Dispatch::apply(20, [&](int) {
        if (Dispatch::isMainThread())
            onCaller.fetch_add(1);
    });
    EXPECT_EQ(onCaller.load(), 20);
    release = true;
    // The pool tasks refer to locals of this test, so they must end before it returns.
    pool->waitForDone();
}

TEST(Dispatch, AfterRunsOnTheMainQueueInSimulatedTime) {
    auto clock = std::make_shared<SimulatedClock>();
    Clock::setShared(clock);
    int runs = 0;
    // The delay follows the shared clock: nothing at 1.9, one run at 2.0, and no repeat later.
    Dispatch::after(2.0, [&] { ++runs; });
    clock->advance(1.9);
    EXPECT_EQ(runs, 0);
    clock->advance(0.1);
    EXPECT_EQ(runs, 1);
    clock->advance(10);
    EXPECT_EQ(runs, 1);
    Clock::setShared(nullptr);
}

TEST(Dispatch, AfterOnTheRealClockRunsOnTheMainThread) {
    bool ran = false;
    std::thread worker([&] { Dispatch::after(0.01, [&] { ran = Dispatch::isMainThread(); }); });
    // The scheduling thread may be gone before the delay ends; the task belongs to the main
    // thread, not to its creator.
    worker.join();
    EXPECT_TRUE(testsupport::waitUntil([&] { return ran; }));
}

TEST(SerialQueue, RunsTasksInFifoOrderOnOneThread) {
    SerialQueue queue("com.ferrowgladden.PreprocessimagesQ");
    EXPECT_EQ(queue.label(), "com.ferrowgladden.PreprocessimagesQ");
    EXPECT_FALSE(queue.isCurrent());
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::atomic<bool> allCurrent{true};
    for (int i = 0; i < 1000; ++i)
        queue.async([&, i] {
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
            if (!queue.isCurrent())
                allCurrent = false;
        });
    // An empty sync works as a barrier: it is queued behind the 1000 tasks, so once it returns
    // both vectors are complete and can be read here.
    queue.sync([] {});
    ASSERT_EQ(order.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(order[i], i);
    for (const auto& id : threads)
        EXPECT_EQ(id, threads.front());
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    EXPECT_TRUE(allCurrent.load());
}

TEST(SerialQueue, SyncFromTheQueueItselfRunsInline) {
    SerialQueue queue("sync-inside");
    QStringList steps;
    queue.sync([&] {
        steps << "outer";
        // A nested sync has to run inline, since the queue's only thread would otherwise wait for
        // itself. The step order shows it finishes before the outer task goes on.
        queue.sync([&] { steps << "inner"; });
        steps << "after";
    });
    EXPECT_EQ(steps, QStringList({"outer", "inner", "after"}));
}

TEST(SerialQueue, SyncFromManyThreadsKeepsTasksApart) {
    SerialQueue queue("many");
    int counter = 0; // touched only on the queue
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&] {
            // 4 threads times 500 calls give 2000. The counter is not atomic, so overlapping tasks
            // could lose increments and lower the total.
            for (int i = 0; i < 500; ++i)
                queue.sync([&] { ++counter; });
        });
    for (auto& c : callers)
        c.join();
    int result = 0;
    queue.sync([&] { result = counter; });
    EXPECT_EQ(result, 2000);
}

TEST(SerialQueue, DestructorRunsEveryQueuedTaskThenJoins) {
    std::atomic<int> ran{0};
    {
        SerialQueue queue("drain");
        // The short sleep holds the queue's thread, so most likely the 100 tasks are still waiting
        // when the destructor starts. It must run them, not drop them.
        queue.async([] { QThread::msleep(20); });
        for (int i = 0; i < 100; ++i)
            queue.async([&] { ran.fetch_add(1); });
    }
    EXPECT_EQ(ran.load(), 100);
}

} // namespace
