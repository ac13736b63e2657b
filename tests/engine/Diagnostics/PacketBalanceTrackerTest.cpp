/*
 * Checks the process-wide packet counters that sit beside FFmpeg's packet allocation calls.
 * Because the counters are shared by the whole process, each test reads them first and compares
 * against those values rather than zero. Balanced alloc/free pairs from several threads must leave
 * the outstanding count unchanged, while unmatched calls must show up in either direction.
 */
#include "engine/Diagnostics/PacketBalanceTracker.h"

extern "C" {
#include <libavcodec/packet.h>
}

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using brisen::PacketBalanceTracker;

TEST(PacketBalanceTracker, BalancedWorkFromManyThreadsLeavesOutstandingUnchanged)
{
    // Baselines are read first because earlier tests in the same process may have left the
    // counters anywhere.
    const int64_t outstandingBefore = PacketBalanceTracker::outstanding();
    const int64_t allocsBefore = PacketBalanceTracker::totalAllocs();
    constexpr int kThreads = 4;
    constexpr int kPackets = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < kPackets; ++i) {
                AVPacket* pkt = av_packet_alloc();
                // An ASSERT inside the lambda only returns from that thread's lambda.
                ASSERT_NE(pkt, nullptr);
                PacketBalanceTracker::countAlloc();
                PacketBalanceTracker::countFree();
                av_packet_free(&pkt);
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(PacketBalanceTracker::outstanding(), outstandingBefore);
    // totalAllocs only ever grows, so it rises by 4 × 500 = 2000 even though every alloc was
    // matched by a free.
    EXPECT_EQ(PacketBalanceTracker::totalAllocs(), allocsBefore + kThreads * kPackets);
}

TEST(PacketBalanceTracker, LeaksAndUncountedFreesShow)
{
    const int64_t before = PacketBalanceTracker::outstanding();
    PacketBalanceTracker::countAlloc();
    PacketBalanceTracker::countAlloc();
    PacketBalanceTracker::countFree();
    EXPECT_EQ(PacketBalanceTracker::outstanding(), before + 1) << "one packet never freed";
    PacketBalanceTracker::countFree();
    PacketBalanceTracker::countFree();
    // The count is signed: before + 1 minus two frees gives before − 1 rather than clamping at
    // zero.
    EXPECT_EQ(PacketBalanceTracker::outstanding(), before - 1) << "a free that was never counted as allocated";
    PacketBalanceTracker::countAlloc(); // leave the process-wide balance as found
    EXPECT_EQ(PacketBalanceTracker::outstanding(), before);
}
