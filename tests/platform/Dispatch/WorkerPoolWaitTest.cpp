// Waits for a worker pool: an ordinary wait continues through the event loop, and abandoning
// ends every wait at once, with no turn of the event loop after it (an owner going, the process
// ending), so no coroutine frame is left behind.
#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/Spawn.h"
#include "platform/Dispatch/WorkerPool.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TaskOutcome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>

using namespace vezl::test;
using namespace std::chrono_literals;

TEST(WorkerPoolWait, ContinuesOnTheAwaitingThreadWithTheResultOrTheErrorNeverInline)
{
    plat::WorkerPool pool("test.jobs", 2);
    auto value = startCapture(pool.run([] { return std::string("served"); }));
    auto failure = startCapture(pool.run([]() -> int { throw std::runtime_error("open failed"); }));
    // Neither continues inside run(), even when the pool is done before the caller looks.
    EXPECT_FALSE(value->done);
    ASSERT_TRUE(waitUntil([&] { return value->done && failure->done; }));
    EXPECT_EQ(value->value, std::optional<std::string>("served"));
    ASSERT_TRUE(failure->error);
    EXPECT_FALSE(failure->threw<plat::CancellationError>());
    EXPECT_EQ(pool.waitingCount(), 0u);
}

TEST(WorkerPoolWait, AbandoningEndsEveryWaitAtOnceAndStartsNothingAfter)
{
    plat::WorkerPool pool("test.jobs", 2);
    plat::WorkerPool other("test.other", 1);
    std::promise<void> release;
    auto held = release.get_future().share();
    std::atomic<bool> heldWorkEnded{false};
    auto running = startCapture(pool.run([held, &heldWorkEnded] {
        held.wait();
        heldWorkEnded = true;
        return 1;
    }));
    std::atomic<bool> quickWorkEnded{false};
    auto ended = startCapture(pool.run([&quickWorkEnded] {
        quickWorkEnded = true;
        return 2;
    }));
    auto elsewhere = startCapture(other.run([held] {
        held.wait();
        return 4;
    }));
    // The quick work has ended, but its waiter has not been resumed: that takes a turn of the
    // event loop, which does not come.
    ASSERT_TRUE(waitUntil([&] { return quickWorkEnded.load(); }, 5s));
    ASSERT_FALSE(ended->done);
    EXPECT_EQ(pool.waitingCount(), 2u);
    EXPECT_EQ(other.waitingCount(), 1u);

    pool.abandonWaits();
    ASSERT_TRUE(running->done);
    EXPECT_TRUE(running->threw<plat::CancellationError>());
    ASSERT_TRUE(ended->done);
    EXPECT_EQ(ended->value, std::optional<int>(2)); // what had ended is handed over
    EXPECT_EQ(pool.waitingCount(), 0u);
    EXPECT_FALSE(elsewhere->done) << "another pool's waits are left alone";

    std::atomic<bool> lateWorkRan{false};
    auto late = startCapture(pool.run([&lateWorkRan] {
        lateWorkRan = true;
        return 3;
    }));
    ASSERT_TRUE(late->done);
    EXPECT_TRUE(late->threw<plat::CancellationError>());

    // The held work still finishes, for nobody, and the queued resumes find nothing to do; the
    // other pool's wait goes on as usual.
    release.set_value();
    ASSERT_TRUE(waitUntil([&] { return heldWorkEnded.load() && elsewhere->done; }, 5s));
    spinFor(50ms);
    EXPECT_FALSE(lateWorkRan);
    EXPECT_EQ(elsewhere->value, std::optional<int>(4));
}

TEST(WorkerPoolWait, ASpawnedTaskWaitingOnAPoolIsFreedWhenItsWaitIsAbandoned)
{
    // What the task's frame holds, and whether it has been let go.
    struct Held {
        explicit Held(std::shared_ptr<std::atomic<int>> gone)
            : gone(std::move(gone))
        {
        }
        ~Held() { ++*gone; }
        std::shared_ptr<std::atomic<int>> gone;
    };
    auto gone = std::make_shared<std::atomic<int>>(0);
    auto pool = std::make_shared<plat::WorkerPool>("test.frames", 1);
    std::promise<void> release;
    auto held = release.get_future().share();
    std::atomic<bool> started{false};
    auto handle = plat::spawn([pool, gone, held, &started]() -> QCoro::Task<> {
        Held inFrame(gone);
        started = true;
        // Named, not a temporary of the co_await expression: g++ 12 destroys such temporaries twice.
        auto work = [held] { held.wait(); };
        co_await pool->run(std::move(work));
    });
    ASSERT_TRUE(waitUntil([&] { return started.load(); }));
    ASSERT_EQ(pool->waitingCount(), 1u);

    // The owner goes: the task ends (cancelled) and its frame with what it held, at once.
    pool->abandonWaits();
    EXPECT_EQ(gone->load(), 1);
    EXPECT_TRUE(handle.isFinished());
    release.set_value();
}
