#include "platform/Dispatch/DispatchQueue.h"
#include "platform/Dispatch/FakeScheduler.h"
#include "platform/Dispatch/Sleep.h"
#include "platform/Dispatch/Spawn.h"
#include "platform/Dispatch/TaskGroup.h"
#include "platform/Dispatch/WithTimeout.h"
#include "platform/Dispatch/WorkerPool.h"

#include "tests/platform/Dispatch/ThreadName.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ExpectedWarnings.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using plat::CancelToken;
using plat::FakeScheduler;
using namespace std::chrono_literals;

TEST(Sleep, EndsAfterDurationOnFakeClock)
{
    FakeScheduler scheduler;
    std::optional<bool> result;
    auto body = [&]() -> QCoro::Task<> { result = co_await plat::sleep(5s, CancelToken(), scheduler); };
    auto task = body();
    scheduler.advance(4999ms);
    EXPECT_FALSE(result);
    scheduler.advance(1ms);
    ASSERT_TRUE(result);
    EXPECT_TRUE(*result);
}

TEST(Sleep, CancellationEndsItEarlyAndReportsIt)
{
    FakeScheduler scheduler;
    CancelToken token;
    std::optional<bool> result;
    auto body = [&]() -> QCoro::Task<> { result = co_await plat::sleep(1h, token, scheduler); };
    auto task = body();
    scheduler.advance(1s);
    std::thread canceller([token] { token.cancel(); });
    canceller.join();
    ASSERT_TRUE(vezl::test::waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    EXPECT_EQ(scheduler.pendingCount(), 0u); // the timer was dropped

    std::optional<bool> already;
    auto again = [&]() -> QCoro::Task<> { already = co_await plat::sleep(1h, token, scheduler); };
    auto task2 = again();
    ASSERT_TRUE(already);
    EXPECT_FALSE(*already);
}

TEST(Sleep, LoopOfSleepsWakesEachTimeWithinOneAdvance)
{
    // A watchdog that checks every second is woken ten times by one ten-second advance.
    FakeScheduler scheduler;
    CancelToken stop;
    int wakes = 0;
    bool ended = false;
    auto watchdog = [&]() -> QCoro::Task<> {
        while (co_await plat::sleep(1s, stop, scheduler)) ++wakes;
        ended = true;
    };
    auto task = watchdog();
    scheduler.advance(10s);
    EXPECT_EQ(wakes, 10);
    stop.cancel();
    ASSERT_TRUE(vezl::test::waitUntil([&] { return ended; }));
    EXPECT_EQ(wakes, 10);
}

TEST(Sleep, RealSchedulerWakesOnMainThread)
{
    std::optional<bool> result;
    bool resumedOnMain = false;
    auto body = [&]() -> QCoro::Task<> {
        result = co_await plat::sleep(5ms);
        resumedOnMain = plat::DispatchQueue::main().isCurrent();
    };
    auto task = body();
    ASSERT_TRUE(vezl::test::waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(*result);
    EXPECT_TRUE(resumedOnMain);
}

TEST(Spawn, StartsLaterOnMainThreadAndKeepsCallableAlive)
{
    FakeScheduler scheduler;
    std::vector<std::string> log;
    auto owned = std::make_shared<std::string>("payload");
    std::weak_ptr<std::string> watched = owned;
    bool ranOnMain = false;
    std::optional<plat::TaskHandle> handle;
    std::thread starter([&] {
        handle = plat::spawn([owned = std::move(owned), &log, &scheduler, &ranOnMain]() -> QCoro::Task<> {
            ranOnMain = plat::DispatchQueue::main().isCurrent();
            co_await plat::sleep(1s, CancelToken(), scheduler);
            // the lambda object itself is gone unless spawn keeps it
            log.push_back(*owned);
        });
    });
    starter.join();
    EXPECT_FALSE(handle->isFinished());
    ASSERT_TRUE(vezl::test::waitUntil([&] { return scheduler.pendingCount() == 1; }));
    EXPECT_TRUE(ranOnMain);
    scheduler.advance(1s);
    ASSERT_TRUE(vezl::test::waitUntil([&] { return handle->isFinished(); }));
    EXPECT_EQ(log, (std::vector<std::string>{"payload"}));
    EXPECT_TRUE(watched.expired()); // released after the end
}

TEST(Spawn, DoesNotRunInline)
{
    bool ran = false;
    auto handle = plat::spawn([&]() -> QCoro::Task<> {
        ran = true;
        co_return;
    });
    EXPECT_FALSE(ran);
    ASSERT_TRUE(vezl::test::waitUntil([&] { return handle.isFinished(); }));
    EXPECT_TRUE(ran);
}

TEST(Spawn, CancelReachesTheTaskTokenAndJoinWaitsForEnd)
{
    FakeScheduler scheduler;
    std::string outcome;
    auto handle = plat::spawn([&](CancelToken token) -> QCoro::Task<> {
        const bool slept = co_await plat::sleep(1h, token, scheduler);
        outcome = slept ? "slept" : "cancelled";
        token.throwIfCancelled(); // a CancellationError ends the task quietly
        outcome = "not reached";
    });
    ASSERT_TRUE(vezl::test::waitUntil([&] { return scheduler.pendingCount() == 1; }));
    bool joined = false;
    auto joiner = [&]() -> QCoro::Task<> {
        co_await handle.finished();
        joined = true;
    };
    auto task = joiner();
    std::thread canceller([handle] { handle.cancel(); });
    canceller.join();
    EXPECT_TRUE(handle.isCancelled());
    ASSERT_TRUE(vezl::test::waitUntil([&] { return joined; }));
    EXPECT_EQ(outcome, "cancelled");
    EXPECT_TRUE(handle.isFinished());

    plat::TaskHandle empty;
    EXPECT_TRUE(empty.isFinished());
    empty.cancel();
    EXPECT_FALSE(empty.isCancelled());
}

TEST(Spawn, FailingTaskStillFinishes)
{
    vezl::test::ExpectedWarnings expected({QStringLiteral("vezl.dispatch")}); // a failed task is reported
    auto handle = plat::spawn([]() -> QCoro::Task<> {
        throw std::runtime_error("broken");
        co_return;
    });
    EXPECT_TRUE(vezl::test::waitUntil([&] { return handle.isFinished(); }));
}

TEST(TaskGroup, ResultsComeInFinishOrder)
{
    FakeScheduler scheduler;
    std::vector<int> results;
    bool done = false;
    auto body = [&]() -> QCoro::Task<> {
        plat::TaskGroup<int> group;
        for (int seconds : {3, 1, 2})
            group.add([seconds, &scheduler](CancelToken token) -> QCoro::Task<int> {
                co_await plat::sleep(std::chrono::seconds(seconds), token, scheduler);
                co_return seconds;
            });
        EXPECT_EQ(group.size(), 3u);
        while (auto next = co_await group.next()) results.push_back(*next);
        done = true;
    };
    auto task = body();
    scheduler.advance(3s);
    ASSERT_TRUE(vezl::test::waitUntil([&] { return done; }));
    EXPECT_EQ(results, (std::vector<int>{1, 2, 3}));
}

TEST(TaskGroup, ChildErrorIsRethrownAndCancelAllStopsTheRest)
{
    FakeScheduler scheduler;
    std::vector<std::string> log;
    bool done = false;
    auto body = [&]() -> QCoro::Task<> {
        plat::TaskGroup<int> group;
        group.add([&](CancelToken) -> QCoro::Task<int> {
            co_await plat::sleep(1s, CancelToken(), scheduler);
            throw std::runtime_error("child failed");
        });
        group.add([&](CancelToken token) -> QCoro::Task<int> {
            const bool slept = co_await plat::sleep(1h, token, scheduler);
            log.push_back(slept ? "slow slept" : "slow cancelled");
            co_return 0;
        });
        try {
            co_await group.next();
            log.push_back("no error");
        } catch (const std::runtime_error& e) {
            log.push_back(e.what());
            group.cancelAll();
        }
        co_await group.waitForAll();
        EXPECT_EQ(group.size(), 0u);
        done = true;
    };
    auto task = body();
    scheduler.advance(1s);
    ASSERT_TRUE(vezl::test::waitUntil([&] { return done; }));
    EXPECT_EQ(log, (std::vector<std::string>{"child failed", "slow cancelled"}));
}

TEST(TaskGroup, ParentTokenCancelsChildren)
{
    FakeScheduler scheduler;
    CancelToken parent;
    std::optional<bool> slept;
    bool done = false;
    auto body = [&]() -> QCoro::Task<> {
        plat::TaskGroup<bool> group(parent);
        group.add(
            [&](CancelToken token) -> QCoro::Task<bool> { co_return co_await plat::sleep(1h, token, scheduler); });
        slept = co_await group.next();
        done = true;
    };
    auto task = body();
    parent.cancel();
    ASSERT_TRUE(vezl::test::waitUntil([&] { return done; }));
    ASSERT_TRUE(slept);
    EXPECT_FALSE(*slept);
}

TEST(WithTimeout, ResultWhenWorkEndsInTime)
{
    FakeScheduler scheduler;
    std::optional<std::string> result;
    auto body = [&]() -> QCoro::Task<> {
        result = co_await plat::withTimeout(
            5s,
            [&](CancelToken token) -> QCoro::Task<std::string> {
                co_await plat::sleep(2s, token, scheduler);
                co_return std::string("in time");
            },
            CancelToken(), scheduler);
    };
    auto task = body();
    scheduler.advance(2s);
    ASSERT_TRUE(vezl::test::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, "in time");
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST(WithTimeout, TimeoutCancelsWorkAndWaitsForItsEnd)
{
    // The work notices cancellation, then needs two more seconds of cleanup: withTimeout ends
    // only after that cleanup.
    FakeScheduler scheduler;
    std::vector<std::string> log;
    auto body = [&]() -> QCoro::Task<> {
        try {
            co_await plat::withTimeout(
                3s,
                [&](CancelToken token) -> QCoro::Task<> {
                    if (!co_await plat::sleep(1h, token, scheduler)) log.push_back("work cancelled");
                    co_await plat::sleep(2s, CancelToken(), scheduler);
                    log.push_back("work cleaned up");
                },
                CancelToken(), scheduler);
            log.push_back("no timeout");
        } catch (const plat::TimeoutError&) {
            log.push_back("timeout");
        }
    };
    auto task = body();
    scheduler.advance(3s);
    EXPECT_EQ(log, (std::vector<std::string>{"work cancelled"}));
    scheduler.advance(2s);
    ASSERT_TRUE(vezl::test::waitUntil([&] { return log.size() == 3; }));
    EXPECT_EQ(log, (std::vector<std::string>{"work cancelled", "work cleaned up", "timeout"}));
}

TEST(WithTimeout, ParentCancellationPassesWorkErrorOn)
{
    FakeScheduler scheduler;
    CancelToken parent;
    std::string outcome;
    auto body = [&]() -> QCoro::Task<> {
        try {
            const int v = co_await plat::withTimeout(
                1h,
                [&](CancelToken token) -> QCoro::Task<int> {
                    co_await plat::sleep(1h, token, scheduler);
                    token.throwIfCancelled();
                    co_return 1;
                },
                parent, scheduler);
            outcome = "value " + std::to_string(v);
        } catch (const plat::CancellationError&) {
            outcome = "cancelled";
        } catch (const plat::TimeoutError&) {
            outcome = "timeout";
        }
    };
    auto task = body();
    parent.cancel();
    ASSERT_TRUE(vezl::test::waitUntil([&] { return !outcome.empty(); }));
    EXPECT_EQ(outcome, "cancelled");
}

TEST(WorkerPool, RunAwaitsResultOnPoolThreadAndContinuesOnMain)
{
    plat::WorkerPool pool("engine.open.workers", 2);
    EXPECT_EQ(pool.threadCount(), 2);
    std::string ranOn;
    bool resumedOnMain = false;
    std::optional<int> result;
    std::string error;
    auto body = [&]() -> QCoro::Task<> {
        result = co_await pool.run([&] {
            ranOn = vezl::test::currentThreadName();
            return plat::DispatchQueue::main().isCurrent() ? -1 : 42;
        });
        resumedOnMain = plat::DispatchQueue::main().isCurrent();
        try {
            co_await pool.run([]() -> void { throw std::runtime_error("open failed"); });
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
    };
    auto task = body();
    ASSERT_TRUE(vezl::test::waitUntil([&] { return !error.empty(); }));
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(resumedOnMain);
    EXPECT_EQ(error, "open failed");
    EXPECT_LE(ranOn.size(), 15u);
    EXPECT_EQ(ranOn.rfind("open.workers.", 0), 0u) << ranOn;
}

TEST(WorkerPool, SpreadsBlockingWorkOverItsThreads)
{
    plat::WorkerPool pool("test.pool", 3);
    std::mutex mutex;
    std::condition_variable cv;
    int waiting = 0;
    bool release = false;
    for (int i = 0; i < 3; ++i)
        pool.async([&] {
            std::unique_lock lock(mutex);
            ++waiting;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
        });
    {
        std::unique_lock lock(mutex);
        // three blocking items are in progress at once
        EXPECT_TRUE(cv.wait_for(lock, 5s, [&] { return waiting == 3; }));
        release = true;
    }
    cv.notify_all();
}
