/*
 * Tests plat::DispatchQueue: the main queue, which posts work to the Qt main thread, and serial
 * queues, each running work in order on one thread of its own with a shortened name. Work goes
 * through async, which posts and never runs inline, or sync, which waits and rethrows. asyncAfter
 * delays work through a scheduler, and a FakeScheduler lets the timed cases move time by hand. The
 * main-thread cases wait with waitUntil or by delivering Qt's posted events themselves.
 */
#include "platform/Dispatch/AsyncEvent.h"
#include "platform/Dispatch/DispatchQueue.h"
#include "platform/Dispatch/FakeScheduler.h"

#include "tests/platform/Dispatch/ThreadName.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ExpectedWarnings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

using plat::DispatchQueue;
using vezl::test::currentThreadName;
using namespace std::chrono_literals;

// Linux keeps at most 15 characters of a thread name. Labels of up to 15 characters stay as they
// are. Longer ones lose leading dot-separated parts only until the rest fits: "engine.audio.demux"
// (18) becomes "audio.demux", and "trailing.dot.part." becomes "dot.part." rather than "part.".
// When no part fits, the label is cut to its first 15 characters.
TEST(DispatchQueue, ThreadNameFitsLinuxLimit)
{
    struct Case {
        const char* label;
        const char* expected;
    };
    const Case cases[] = {
        {"engine.sw.demux", "engine.sw.demux"},
        {"engine.audio.demux", "audio.demux"},
        {"com.brisenengine.avio.prefetch", "avio.prefetch"},
        {"com.brisenengine.subtitleextractor", "subtitleextract"},
        {"averyveryverylonglabelwithoutdots", "averyveryverylo"},
        {"", ""},
        {"a.b", "a.b"},
        {"trailing.dot.part.", "dot.part."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto name = DispatchQueue::threadName(c.label);
        EXPECT_EQ(name, c.expected);
        EXPECT_LE(name.size(), 15u);
    }
}

// The first async, made from the main thread, must not have run when it returns. Five more are
// posted from another thread, and all six run on the main thread in posting order.
TEST(DispatchQueue, MainQueueRunsOnMainThreadInOrderAndNeverInline)
{
    std::vector<int> order;
    bool onMain = true;
    DispatchQueue::main().async([&] { order.push_back(0); });
    EXPECT_TRUE(order.empty()); // posted, not run inline
    std::thread poster([&] {
        for (int i = 1; i <= 5; ++i)
            DispatchQueue::main().async([&, i] {
                onMain = onMain && QThread::currentThread() == QCoreApplication::instance()->thread();
                order.push_back(i);
            });
    });
    poster.join();
    ASSERT_TRUE(vezl::test::waitUntil([&] { return order.size() == 6; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(DispatchQueue::main().isCurrent());
}

// What a thread wrote before it handed work to the main thread is what the work reads there, with
// the poster still running (no join orders the two). The hand-off goes through Qt's event queue,
// whose locking ThreadSanitizer cannot see: under TSan the read is reported as a race unless the
// hop is made visible to it. The main thread takes the work straight from Qt's queue, as the fake
// scheduler does, so no wake-up of its event loop orders it either; the poster's "posted" flag is
// relaxed for the same reason.
TEST(DispatchQueue, MainThreadWorkSeesWhatItsPosterWroteBefore)
{
    struct Hop {
        const char* name;
        bool awaited; // a coroutine on the main thread awaits an event the poster sets
    };
    for (const Hop hop : {Hop{"main queue", false}, Hop{"awaited event", true}}) {
        SCOPED_TRACE(hop.name);
        plat::AsyncEvent event;
        std::vector<int> payload;
        std::optional<std::vector<int>> seen;
        auto readAfterWake = [&]() -> QCoro::Task<> {
            co_await event.wait();
            seen = payload;
        };
        std::optional<QCoro::Task<>> awaiting;
        if (hop.awaited) awaiting.emplace(readAfterWake());
        std::atomic<bool> posted{false};
        std::atomic<bool> release{false};
        std::thread poster([&] {
            payload = {1, 2, 3};
            if (hop.awaited)
                event.set();
            else
                DispatchQueue::main().async([&] { seen = payload; });
            posted.store(true, std::memory_order_relaxed);
            while (!release.load()) std::this_thread::yield();
        });
        // The 10 s deadline bounds both waits, so a lost hand-off fails the test instead of
        // hanging it.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!posted.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        while (!seen && std::chrono::steady_clock::now() < deadline) QCoreApplication::sendPostedEvents();
        // arrived is read before release and join, so the main thread's read happens while the
        // poster still runs. The assert comes after join, because returning early would leave the
        // poster spinning and destroy a thread that was never joined.
        const bool arrived = seen.has_value();
        release = true;
        poster.join();
        ASSERT_TRUE(arrived);
        EXPECT_EQ(*seen, (std::vector<int>{1, 2, 3}));
    }
}

TEST(DispatchQueue, SerialQueueRunsInOrderOnOneNamedThread)
{
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::string name;
    {
        // label() keeps the full label, while the thread takes the shortened name, "audio.demux".
        DispatchQueue queue("engine.audio.demux");
        EXPECT_EQ(queue.label(), "engine.audio.demux");
        EXPECT_FALSE(queue.isCurrent());
        for (int i = 0; i < 100; ++i)
            queue.async([&, i] {
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
        // This sync runs after the 100 queued items. The next 100 are still queued when the block
        // ends, and the destructor runs them before returning, so all 200 are in order.
        queue.sync([&] {
            name = currentThreadName();
            EXPECT_TRUE(queue.isCurrent());
        });
        // the destructor lets the queued work finish
        for (int i = 100; i < 200; ++i) queue.async([&, i] { order.push_back(i); });
    }
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
    // Every item ran on one thread, and that thread is not the test's own.
    for (auto id : threads) EXPECT_EQ(id, threads.front());
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    EXPECT_EQ(name, "audio.demux");
}

TEST(DispatchQueue, FailingWorkDoesNotStopQueueAndSyncRethrows)
{
    // The failed async work is logged under the vezl.dispatch category, which this test declares
    // as expected.
    vezl::test::ExpectedWarnings expected({QStringLiteral("vezl.dispatch")}); // failed work is reported
    DispatchQueue queue("test.failing");
    // An exception from async work is reported and dropped. One from sync reaches the caller, and
    // the later sync shows that the thread still serves work.
    queue.async([] { throw std::runtime_error("boom"); });
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("sync boom"); }), std::runtime_error);
    int ran = 0;
    queue.sync([&] { ++ran; });
    EXPECT_EQ(ran, 1);
}

// The queue is destroyed by work running on its own thread. destroyed is set only after reset
// returns, so a destructor that waited for its own running work would leave destroyed false after
// 5 s.
TEST(DispatchQueue, QueueDestroyedByItsOwnWorkDoesNotHang)
{
    auto queue = std::make_unique<DispatchQueue>("test.selfdestroy");
    std::atomic<bool> destroyed{false};
    std::atomic<bool> posted{false};
    queue->async([&queue, &destroyed, &posted] {
        while (!posted) // async() must have returned before the queue goes away
            std::this_thread::yield();
        queue.reset();
        destroyed = true;
    });
    posted = true;
    const auto limit = std::chrono::steady_clock::now() + 5s;
    while (!destroyed && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(destroyed.load());
}

TEST(DispatchQueue, SyncOnOwnQueueRunsInline)
{
    DispatchQueue queue("test.reentrant");
    int depth = 0;
    queue.sync([&] {
        // A nested sync from inside the queue runs inline instead of waiting on its own busy
        // thread, so both increments happen, the inner one first.
        queue.sync([&] { ++depth; });
        ++depth;
    });
    EXPECT_EQ(depth, 2);
}

// Work falls due at 1 s, 1.5 s and 2 s of fake time, and the 1.5 s item is cancelled. Nothing runs
// before time moves, even after 20 ms of real spinning. Advancing 1 s runs only "one", and a
// further 5 s (6 s in all) adds "two" but never the cancelled item.
TEST(DispatchQueue, AsyncAfterWaitsForSchedulerAndCanBeCancelled)
{
    plat::FakeScheduler scheduler;
    std::vector<std::string> ran;
    DispatchQueue::main().asyncAfter(
        2s, [&] { ran.push_back("two"); }, scheduler);
    DispatchQueue::main().asyncAfter(
        1s, [&] { ran.push_back("one"); }, scheduler);
    auto dropped = DispatchQueue::main().asyncAfter(
        1500ms, [&] { ran.push_back("dropped"); }, scheduler);
    dropped.cancel();
    vezl::test::spinFor(20ms);
    EXPECT_TRUE(ran.empty());
    scheduler.advance(1s);
    EXPECT_EQ(ran, (std::vector<std::string>{"one"}));
    scheduler.advance(5s);
    EXPECT_EQ(ran, (std::vector<std::string>{"one", "two"}));
}

TEST(DispatchQueue, AsyncAfterOnSerialQueueRunsOnItsThread)
{
    plat::FakeScheduler scheduler;
    DispatchQueue queue("test.delayed");
    std::atomic<bool> onQueue{false};
    std::atomic<bool> done{false};
    queue.asyncAfter(
        3s,
        [&] {
            onQueue = queue.isCurrent();
            done = true;
        },
        scheduler);
    // 2999 ms is one millisecond short of the 3 s delay. Each empty sync drains whatever was
    // already queued, so done shows whether the delayed work had been posted by then.
    scheduler.advance(2999ms);
    queue.sync([] {});
    EXPECT_FALSE(done.load());
    scheduler.advance(1ms);
    queue.sync([] {});
    EXPECT_TRUE(done.load());
    EXPECT_TRUE(onQueue.load());
}

TEST(DispatchQueue, AsyncAfterOnRealSchedulerFires)
{
    bool fired = false;
    // With no scheduler argument, the delay runs in real time on the system scheduler.
    DispatchQueue::main().asyncAfter(5ms, [&] { fired = true; });
    EXPECT_TRUE(vezl::test::waitUntil([&] { return fired; }));
}
