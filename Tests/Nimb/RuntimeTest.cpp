/*
 * Exercises the runtime layer of events, the UI thread's task queue, pool timers and kept worker
 * threads, mostly by counting what ran and on which thread. Queued tasks run only while the test
 * thread pumps messages, so those tests enqueue first and pump afterwards. Timer handlers count in
 * atomics, and the tests then wait past further periods to prove that nothing more fires.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Nimb/Runtime/Dispatcher.h"
#include "Nimb/Runtime/Event.h"
#include "Nimb/Runtime/KeptThreads.h"
#include "Nimb/Runtime/Timer.h"
#include "Support/TestUtil.h"

using namespace Rt;

TEST(Event, TokensRemoveHandlersAndRaisingUsesASnapshot) {
    Event<int> event;
    std::vector<int> seen;
    // Declared ahead of both handlers because the first one captures it by reference and it gets
    // its value later.
    EventToken second;
    auto first = event.add([&](int v) {
        seen.push_back(v);
        event.remove(second);  // takes effect from the next raise
        event.add([&](int w) { seen.push_back(100 + w); });
    });
    second = event([&](int v) { seen.push_back(-v); });
    EXPECT_NE(first.value, second.value);
    event.invoke(1);
    // Raising with 1 still calls the removed second handler, and the one added meanwhile does not
    // run yet.
    EXPECT_EQ(seen, (std::vector<int>{1, -1}));
    event.remove(first);
    seen.clear();
    event.invoke(2);
    // Only the handler added during the first raise is left, giving 100 + 2.
    EXPECT_EQ(seen, (std::vector<int>{102}));
}

TEST(Dispatcher, TasksFromOtherThreadsRunOnTheUiThreadInOrder) {
    auto queue = DispatcherQueue::CreateOnCurrentThread();
    ASSERT_TRUE(queue);
    const DWORD uiThread = GetCurrentThreadId();
    Event<int> event;
    std::vector<int> order;
    bool allOnUi = true;
    event.add([&](int v) {
        allOnUi = allOnUi && GetCurrentThreadId() == uiThread;
        order.push_back(v);
    });
    std::thread worker([&] {
        for (int i = 0; i < 500; ++i) EXPECT_TRUE(queue->TryEnqueue([&event, i] { event.invoke(i); }));
    });
    // Joining before any pumping lets order be read without a lock.
    worker.join();
    EXPECT_TRUE(order.empty());  // nothing runs before the UI thread pumps
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return order.size() == 500; }));
    EXPECT_TRUE(allOnUi);
    for (int i = 0; i < 500; ++i) ASSERT_EQ(order[i], i);
    EXPECT_TRUE(queue->HasThreadAccess());
}

TEST(Dispatcher, ShutdownDropsPendingTasksAndRefusesNewOnes) {
    auto queue = DispatcherQueue::CreateOnCurrentThread();
    ASSERT_TRUE(queue);
    int ran = 0;
    queue->TryEnqueue([&] { ++ran; });
    queue->ShutdownQueue();
    EXPECT_FALSE(queue->TryEnqueue([&] { ++ran; }));
    // The predicate is never true, so this pumps for the full 50 ms and gives a surviving task its
    // chance to run.
    TestUtil::pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(ran, 0);
}

TEST(ThreadPoolTimer, OneShotFiresOnceEvenWhenTheHandleIsDropped) {
    std::atomic<int> fired{0};
    ThreadPoolTimer::CreateTimer([&](ThreadPoolTimer&) { ++fired; }, std::chrono::milliseconds(20));
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return fired.load() == 1; }));
    // Three more periods of 20 ms would expose a timer that repeats.
    Sleep(60);
    EXPECT_EQ(fired.load(), 1);
}

TEST(ThreadPoolTimer, PeriodicTimerStopsOnCancelIncludingFromItsHandler) {
    std::atomic<int> ticks{0};
    auto timer = ThreadPoolTimer::CreatePeriodicTimer(
        [&](ThreadPoolTimer& self) {
            // The third tick cancels from inside the handler, and the 80 ms wait below leaves room
            // for about eight more.
            if (++ticks == 3) self.Cancel();
        },
        std::chrono::milliseconds(10));
    ASSERT_TRUE(TestUtil::pumpUntil([&] { return ticks.load() >= 3; }));
    Sleep(80);
    EXPECT_EQ(ticks.load(), 3);

    std::atomic<int> never{0};
    auto cancelled = ThreadPoolTimer::CreateTimer([&](ThreadPoolTimer&) { ++never; }, std::chrono::milliseconds(30));
    cancelled->Cancel();
    Sleep(80);
    EXPECT_EQ(never.load(), 0);
}

// Every part runs once and its writes are seen when the call returns; later calls, from several threads at once,
// run on the same few threads (what a thread set up once, such as its display connection, serves every call).
TEST(KeptThreads, PartsRunOnceOnTheSameThreadsForEveryCaller) {
    std::mutex mutex;
    std::set<DWORD> threads;
    auto run = [&] {
        for (int round = 0; round < 20; ++round) {
            // Each part writes its own slot, so no lock is needed here, while the set of thread
            // ids is shared by both callers and needs one.
            int done[6] = {};
            Rt::runOnKeptThreads(6, [&](int part) {
                ++done[part];
                std::lock_guard lock(mutex);
                threads.insert(GetCurrentThreadId());
            });
            for (int part = 0; part < 6; ++part) ASSERT_EQ(done[part], 1) << "round " << round << ", part " << part;
        }
    };
    std::thread other(run);
    run();
    other.join();
    EXPECT_GE(threads.size(), 1u);
    // Two callers with 20 rounds of 6 parts make 240 parts, yet at most four threads may have run
    // them.
    EXPECT_LE(threads.size(), 4u);
    EXPECT_EQ(threads.count(GetCurrentThreadId()), 0u) << "a part ran on the caller";
}
