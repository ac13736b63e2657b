// The facade's waits for its pools: an ordinary wait continues through the event loop, and the
// engine's destructor ends every wait at once, with no turn of the event loop after it.
#include "engine/BrisenEnginePoolJobs.h"

#include "platform/Dispatch/CancelToken.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TaskOutcome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

using brisen::BrisenEnginePoolJobs;
using namespace vezl::test;
using namespace std::chrono_literals;

TEST(BrisenEnginePoolJobs, AWaitContinuesOnTheMainThreadWithTheResultOrTheError)
{
    plat::WorkerPool pool("test.jobs", 2);
    BrisenEnginePoolJobs jobs;
    auto value = startCapture(jobs.run(pool, [] { return std::string("served"); }));
    auto failure = startCapture(jobs.run(pool, []() -> int { throw std::runtime_error("open failed"); }));
    // Neither continues inside run(), even when the pool is done before the caller looks.
    EXPECT_FALSE(value->done);
    ASSERT_TRUE(waitUntil([&] { return value->done && failure->done; }));
    EXPECT_EQ(value->value, std::optional<std::string>("served"));
    ASSERT_TRUE(failure->error);
    EXPECT_FALSE(failure->threw<plat::CancellationError>());
    EXPECT_EQ(jobs.waitingCount(), 0u);
}

TEST(BrisenEnginePoolJobs, AbandoningEndsEveryWaitAtOnceAndStartsNothingAfter)
{
    plat::WorkerPool pool("test.jobs", 2);
    BrisenEnginePoolJobs jobs;
    std::promise<void> release;
    auto held = release.get_future().share();
    std::atomic<bool> heldWorkEnded{false};
    auto running = startCapture(jobs.run(pool, [held, &heldWorkEnded] {
        held.wait();
        heldWorkEnded = true;
        return 1;
    }));
    std::atomic<bool> quickWorkEnded{false};
    auto ended = startCapture(jobs.run(pool, [&quickWorkEnded] {
        quickWorkEnded = true;
        return 2;
    }));
    // The quick job has ended, but its waiter has not been resumed: that takes a turn of the
    // event loop, which does not come.
    ASSERT_TRUE(waitUntil([&] { return quickWorkEnded.load(); }, 5s));
    ASSERT_FALSE(ended->done);
    EXPECT_EQ(jobs.waitingCount(), 2u);

    jobs.abandonAll();
    ASSERT_TRUE(running->done);
    EXPECT_TRUE(running->threw<plat::CancellationError>());
    ASSERT_TRUE(ended->done);
    EXPECT_EQ(ended->value, std::optional<int>(2)); // what had ended is handed over
    EXPECT_EQ(jobs.waitingCount(), 0u);

    std::atomic<bool> lateWorkRan{false};
    auto late = startCapture(jobs.run(pool, [&lateWorkRan] {
        lateWorkRan = true;
        return 3;
    }));
    ASSERT_TRUE(late->done);
    EXPECT_TRUE(late->threw<plat::CancellationError>());

    // The held work still finishes, for nobody, and the queued resumes find nothing to do.
    release.set_value();
    ASSERT_TRUE(waitUntil([&] { return heldWorkEnded.load(); }, 5s));
    spinFor(50ms);
    EXPECT_FALSE(lateWorkRan);
}
