#include "platform/Dispatch/FakeScheduler.h"
#include "platform/Dispatch/Scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

TEST(FakeScheduler, FiresInDueOrderWithClockAtDueTime)
{
    plat::FakeScheduler scheduler;
    const auto start = scheduler.clock().now();
    const auto wallStart = scheduler.clock().wallNow();
    std::vector<std::pair<std::string, std::chrono::nanoseconds>> fired;
    auto note = [&](std::string name) {
        return [&, name] { fired.emplace_back(name, scheduler.clock().now() - start); };
    };
    scheduler.schedule(3s, note("c"));
    scheduler.schedule(1s, note("a1"));
    scheduler.schedule(1s, note("a2")); // same due time: scheduling order
    scheduler.schedule(2s, note("b"));
    scheduler.schedule(-5s, note("now")); // a negative delay means as soon as possible
    EXPECT_EQ(scheduler.pendingCount(), 5u);

    scheduler.advance(2500ms);
    const std::vector<std::pair<std::string, std::chrono::nanoseconds>> expected{
        {"now", 0s}, {"a1", 1s}, {"a2", 1s}, {"b", 2s}};
    EXPECT_EQ(fired, expected);
    EXPECT_EQ(scheduler.clock().now() - start, 2500ms);
    EXPECT_EQ(scheduler.clock().wallNow() - wallStart, 2500ms);
    EXPECT_EQ(scheduler.pendingCount(), 1u);
}

TEST(FakeScheduler, WorkScheduledWhileFiringRunsInSameAdvanceWhenDue)
{
    plat::FakeScheduler scheduler;
    int ticks = 0;
    std::function<void()> tick = [&] {
        ++ticks;
        scheduler.schedule(1s, tick);
    };
    scheduler.schedule(1s, tick);
    scheduler.advance(10s);
    EXPECT_EQ(ticks, 10);
    scheduler.advance(500ms);
    EXPECT_EQ(ticks, 10);
}

TEST(FakeScheduler, CancelledWorkNeverRuns)
{
    plat::FakeScheduler scheduler;
    bool ran = false;
    auto token = scheduler.schedule(1s, [&] { ran = true; });
    token.cancel();
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    scheduler.advance(2s);
    EXPECT_FALSE(ran);

    plat::CancelToken given;
    auto same = scheduler.schedule(
        1s, [&] { ran = true; }, given);
    EXPECT_EQ(same, given);
    given.cancel();
    scheduler.advance(2s);
    EXPECT_FALSE(ran);
}

TEST(FakeClock, NeverGoesBack)
{
    plat::FakeClock clock;
    const auto start = clock.now();
    clock.advance(-1s);
    clock.setNow(start - 1s);
    EXPECT_EQ(clock.now(), start);
    clock.setNow(start + 2s);
    EXPECT_EQ(clock.now(), start + 2s);
}

TEST(SystemScheduler, FiresOnTimerThreadInDueOrder)
{
    auto& scheduler = plat::Scheduler::system();
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> count{0};
    // Far apart: on a loaded machine the second call can come tens of milliseconds after the
    // first, which would make it due later.
    scheduler.schedule(400ms, [&] {
        std::lock_guard lock(mutex);
        order.push_back(2);
        ++count;
    });
    scheduler.schedule(5ms, [&] {
        std::lock_guard lock(mutex);
        order.push_back(1);
        ++count;
    });
    auto dropped = scheduler.schedule(10ms, [&] { ++count; });
    dropped.cancel();
    const auto limit = std::chrono::steady_clock::now() + 5s;
    while (count < 2 && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(count.load(), 2);
}
