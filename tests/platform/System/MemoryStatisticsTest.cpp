/*
 * Tests memory statistics in two steps. The parsers for the kernel's statm and smaps_rollup text
 * are run on fixed inputs, malformed ones included. Then this process is sampled for real, and
 * touching a 64 MiB heap block must raise both the anonymous count and the allocator's count.
 */
#include "platform/System/MemoryStatistics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using plat::MemoryStatistics;

TEST(MemoryStatistics, ParsesTheKernelsText)
{
    // The second statm field is resident pages, so 250 pages at 4096 bytes give 1,024,000 bytes;
    // an empty text, a single field, or a non-numeric or negative second field gives nullopt.
    EXPECT_EQ(MemoryStatistics::parseStatmResident("1000 250 80 10 0 300 0\n", 4096), 250u * 4096);
    for (const char* bad : {"", "1000", "1000 x 3", "1000 -5 3"})
        EXPECT_EQ(MemoryStatistics::parseStatmResident(bad, 4096), std::nullopt) << bad;

    const QByteArray rollup = "55d0c2a7e000-7ffd6f1f6000 ---p 00000000 00:00 0    [rollup]\n"
                              "Rss:               20480 kB\n"
                              "Pss:               15000 kB\n"
                              "Anonymous:          8192 kB\n"
                              "Swap:                100 kB\n"
                              "SwapPss:              64 kB\n";
    // Sizes come in kB and become bytes. File-backed memory is resident minus anonymous, (20480 -
    // 8192) * 1024 = 12,582,912 bytes, and swapped is taken from SwapPss (64), not Swap (100).
    const auto stats = MemoryStatistics::parseSmapsRollup(rollup);
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(stats->resident, 20480u * 1024);
    EXPECT_EQ(stats->anonymous, 8192u * 1024);
    EXPECT_EQ(stats->fileBacked, (20480u - 8192u) * 1024);
    EXPECT_EQ(stats->swapped, 64u * 1024);

    EXPECT_EQ(MemoryStatistics::parseSmapsRollup("Rss: 10 kB\n"), std::nullopt); // no Anonymous line
    EXPECT_EQ(MemoryStatistics::parseSmapsRollup("garbage\n\x01\x02"), std::nullopt);
    // More anonymous than resident (the two lines are read at different moments) is not negative.
    EXPECT_EQ(MemoryStatistics::parseSmapsRollup("Rss: 10 kB\nAnonymous: 12 kB\n")->fileBacked, 0u);
}

TEST(MemoryStatistics, FollowsTheProcessForReal)
{
    const auto before = MemoryStatistics::sample();
    ASSERT_TRUE(before.has_value());
    EXPECT_GT(before->resident, 0u);
    EXPECT_GT(MemoryStatistics::residentBytes(), 0u);

    // 64 MiB touched from the heap shows in anonymous memory and in the allocator's count.
    constexpr size_t kSize = 64u << 20;
    // memset writes each byte so every page is touched, and block[kSize - 1] is read at the end so
    // the writes are used.
    std::vector<char> block(kSize);
    std::memset(block.data(), 1, kSize);
    const auto after = MemoryStatistics::sample();
    ASSERT_TRUE(after.has_value());
    // Only half the block is required as a rise in anonymous memory, which leaves slack in the
    // check.
    EXPECT_GE(after->anonymous, before->anonymous + kSize / 2);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Sanitizer builds replace malloc, and glibc's own statistics then stay empty.
    EXPECT_GE(after->allocatorInUse, before->allocatorInUse + kSize);
#endif
    EXPECT_GE(after->resident, after->anonymous);
    EXPECT_EQ(block[kSize - 1], 1);
}
