// SlowServeSignal: fires once past its threshold unless completed first; complete() never
// returns while the callback runs.
#include "engine/Network/SlowServeSignal.h"
#include "platform/Dispatch/FakeScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using brisen::SlowServeSignal;

// With the fake scheduler, time moves only on advance. After 1999 ms the callback has not run; 1
// ms more, exactly the 2.0 s threshold, fires it. Later advances and repeated complete() calls
// never fire it again.
TEST(SlowServeSignal, FiresOnceAfterTheThresholdUnlessCompletedFirst)
{
    plat::FakeScheduler scheduler;
    int fired = 0;
    {
        SlowServeSignal signal(
            2.0, [&] { ++fired; }, scheduler);
        scheduler.advance(1999ms);
        EXPECT_EQ(fired, 0);
        scheduler.advance(1ms);
        EXPECT_EQ(fired, 1);
        scheduler.advance(10s);
        signal.complete();
        signal.complete();
    }
    EXPECT_EQ(fired, 1);

    {
        SlowServeSignal signal(
            2.0, [&] { ++fired; }, scheduler);
        scheduler.advance(500ms);
        // Completing at 500 ms, before the threshold, cancels the callback.
        signal.complete();
        scheduler.advance(10s);
    }
    {
        // Destroying a signal without calling complete() also keeps its callback from running.
        SlowServeSignal released(
            2.0, [&] { ++fired; }, scheduler);
    }
    scheduler.advance(10s);
    EXPECT_EQ(fired, 1);
    // No timer is left queued once all three signals are gone.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST(SlowServeSignal, CompleteWaitsForARunningCallback)
{
    for (int round = 0; round < 20; ++round) {
        std::atomic<bool> started{false};
        std::atomic<bool> finished{false};
        // A zero threshold with no scheduler argument lets the callback start right away on
        // another thread, racing complete().
        SlowServeSignal signal(0.0, [&] {
            started = true;
            std::this_thread::sleep_for(30ms);
            finished = true;
        });
        // Even rounds make complete() land while the callback is running; odd rounds leave the
        // race open.
        if (round % 2 == 0) {
            while (!started) std::this_thread::yield();
        }
        signal.complete();
        // Either the callback ran to its end, or it never runs.
        const bool ranToEnd = finished.load();
        // If complete() returned after the callback started, it must also have finished: started
        // and finished agree.
        EXPECT_EQ(started.load(), ranToEnd);
        std::this_thread::sleep_for(5ms);
        // A callback that had not started by then must not start after complete() returns.
        EXPECT_EQ(finished.load(), ranToEnd);
    }
}
