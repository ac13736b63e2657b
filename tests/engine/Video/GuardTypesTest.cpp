/*
 * Pins down the small shared-state types. The atomic boxes return the last value stored, even with
 * concurrent writers. SeekResumeGuard lets only the first claim succeed. MuxerFailureReviveGate
 * allows a fixed number of revivals but counts every attempt. LiveWindow compares by value and
 * keeps its edge from moving backwards.
 */
#include "engine/Support/AtomicBool.h"
#include "engine/Support/AtomicDouble.h"
#include "engine/Support/AtomicOptionalDouble.h"
#include "engine/Video/Producer/LiveWindow.h"
#include "engine/Video/Session/MuxerFailureReviveGate.h"
#include "engine/Native/SeekResumeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace brisen;

TEST(AtomicBoxes, HoldWhatWasStoredLastAcrossThreads)
{
    AtomicOptionalDouble target(std::nullopt);
    EXPECT_FALSE(target.load());
    target.store(12.5);
    EXPECT_EQ(target.load(), 12.5);
    target.store(std::nullopt);
    EXPECT_FALSE(target.load());

    AtomicDouble position(0);
    AtomicBool intent(true);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i) {
                position.store(double(t * 1000 + i));
                // The last i is 999, which is odd, so every thread's final store is false whatever
                // order the threads finish in.
                intent.store(i % 2 == 0);
                (void)position.load();
            }
        });
    for (auto& w : writers) w.join();
    const double last = position.load();
    EXPECT_EQ(int(last) % 1000, 999); // some writer's last value, never a torn one
    EXPECT_FALSE(intent.load());
}

TEST(SeekResumeGuard, LetsExactlyOneClaimantProceed)
{
    SeekResumeGuard guard;
    EXPECT_FALSE(guard.isClaimed());
    EXPECT_TRUE(guard.claim());
    EXPECT_FALSE(guard.claim());
    EXPECT_TRUE(guard.isClaimed());
}

TEST(MuxerFailureReviveGate, RevivesTwiceThenRefusesForTheRestOfTheSession)
{
    // The first value acts as the revival limit, since two calls succeed. attempts starts from the
    // second value and counts the refused calls too, reaching 4.
    MuxerFailureReviveGate gate{2, 0};
    EXPECT_TRUE(gate.recordFailure());
    EXPECT_TRUE(gate.recordFailure());
    EXPECT_FALSE(gate.recordFailure());
    EXPECT_FALSE(gate.recordFailure());
    EXPECT_EQ(gate.attempts, 4);
}

TEST(LiveWindow, ComparesAllFieldsAndNeverMovesItsEdgeBack)
{
    const LiveWindow a{60.0, 100.0, 90.0};
    EXPECT_NE(a, (LiveWindow{60.0, 100.0, 91.0}));
    EXPECT_NE(a, (LiveWindow{std::nullopt, 100.0, 90.0}));
    EXPECT_EQ((LiveWindow{std::nullopt, 1, 2}), (LiveWindow{std::nullopt, 1, 2}));

    // An edge of 95 is earlier than 100, so the edge stays at 100 while the playhead still moves
    // to 92.
    const LiveWindow back = a.advanced(95.0, 92.0);
    EXPECT_EQ(back.edgeTime, 100.0);
    EXPECT_EQ(back.playhead, 92.0);
    // The window of 60 ends at the new edge: 130 - 60 = 70.
    EXPECT_EQ(a.advanced(130.0, 0).seekableRange(), (std::pair{70.0, 130.0}));
    // A 300-second window ahead of an edge at 100 is clamped to start at 0.
    EXPECT_EQ((LiveWindow{300.0, 100.0, 0}).seekableRange(), (std::pair{0.0, 100.0}));
    // Without a window length, there is no seekable range.
    EXPECT_FALSE((LiveWindow{std::nullopt, 100.0, 0}).seekableRange());
}
