/*
 * Checks the in-memory reader. A read copies from the current position and returns the count, or 0
 * at the end. It returns -1 for a null buffer or a non-positive length, and a refused read leaves
 * the position as it was. Seeks are checked row by row through expectSeeks. The last test reads
 * from four threads that share one position.
 */
#include "engine/IO/DataIOReader.h"
#include "tests/engine/IO/SeekTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <thread>
#include <vector>

using brisen::DataIOReader;
using brisen::IOReader;

namespace {
// Returns n bytes counting up from 0 as uint8_t, so for the sizes of 3 and 10 used here byte i
// holds i.
std::vector<uint8_t> bytes(size_t n)
{
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), uint8_t{0});
    return v;
}
} // namespace

TEST(DataIOReader, ReadsToTheEndThenZero)
{
    DataIOReader r(bytes(10));
    uint8_t buf[16] = {};
    EXPECT_EQ(r.read(buf, 4), 4);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[3], 3);
    // After the first read of 4 only 6 bytes remain, so a request for 10 returns 6, starting at
    // byte 4.
    EXPECT_EQ(r.read(buf, 10), 6);
    EXPECT_EQ(buf[0], 4);
    EXPECT_EQ(buf[5], 9);
    EXPECT_EQ(r.read(buf, 10), 0);
    EXPECT_EQ(r.read(buf, 10), 0) << "end stays end";
    EXPECT_EQ(r.seek(0, IOReader::kSeekSize), 10);
    EXPECT_EQ(r.read(buf, 1), 0) << "the size query does not move";
}

TEST(DataIOReader, SeekTable)
{
    // Each row gives the starting position, offset, whence, expected return and position
    // afterwards. With size 10: kSeekEnd -1 gives 9. kSeekEnd -11 gives -1, so the seek fails and
    // the position stays at 5. 5 plus INT64_MAX would overflow int64, so it clamps to 10.
    vezl::test::expectSeeks([] { return std::make_shared<DataIOReader>(bytes(10)); },
                            {
                                {0, 20, IOReader::kSeekSet, 10, 10}, // past the end clamps
                                {0, 3, IOReader::kSeekSet, 3, 3},
                                {4, 2, IOReader::kSeekCur, 6, 6},
                                {4, -4, IOReader::kSeekCur, 0, 0},
                                {4, -5, IOReader::kSeekCur, -1, 4}, // before the start fails, position kept
                                {0, -1, IOReader::kSeekEnd, 9, 9},
                                {5, -11, IOReader::kSeekEnd, -1, 5},
                                {5, -1, IOReader::kSeekSet, -1, 5},
                                {5, 0, IOReader::kSeekForce, -1, 5}, // forced seek from the start
                                {5, 0, IOReader::kSeekSet | IOReader::kSeekForce, -1, 5},
                                {5, 0, 3, -1, 5},
                                {5, INT64_MAX, IOReader::kSeekCur, 10, 10}, // no overflow, clamps
                                {5, INT64_MIN, IOReader::kSeekEnd, -1, 5},
                            });
}

TEST(DataIOReader, BadArgumentsAndEmptyData)
{
    DataIOReader r(bytes(10));
    uint8_t buf[4];
    EXPECT_EQ(r.read(nullptr, 4), -1);
    EXPECT_EQ(r.read(buf, 0), -1);
    EXPECT_EQ(r.read(buf, -3), -1);
    EXPECT_EQ(r.read(buf, 4), 4) << "a refused read does not move";
    EXPECT_EQ(buf[0], 0);

    // An empty reader reports end and size 0, and makes no independent reader.
    DataIOReader empty({});
    EXPECT_EQ(empty.read(buf, 4), 0);
    EXPECT_EQ(empty.seek(0, IOReader::kSeekSize), 0);
    EXPECT_EQ(empty.makeIndependentReader(), nullptr);
}

TEST(DataIOReader, ReadsAgainAfterCloseAndRewind)
{
    DataIOReader r(bytes(3));
    uint8_t buf[8];
    EXPECT_EQ(r.read(buf, 8), 3);
    // Neither close nor cancel stops this reader: after rewinding, the same 3 bytes come back.
    r.close();
    r.cancel();
    EXPECT_EQ(r.seek(0, IOReader::kSeekSet), 0);
    EXPECT_EQ(r.read(buf, 8), 3);
}

// Concurrent readers share one position: every byte is delivered exactly once.
TEST(DataIOReader, ConcurrentReadsDeliverEachByteOnce)
{
    const size_t n = 1 << 20;
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
    DataIOReader r(data);
    std::vector<std::vector<uint8_t>> got(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // 997 does not divide 1 MiB (1048576 = 997 * 1051 + 729), so the read that reaches the
            // end returns 729 bytes.
            uint8_t buf[997];
            for (;;) {
                const int32_t k = r.read(buf, sizeof buf);
                if (k <= 0) break;
                // Each thread also asks for the size between reads, which must not move the
                // position the other threads are reading from.
                got[static_cast<size_t>(t)].insert(got[static_cast<size_t>(t)].end(), buf, buf + k);
                (void)r.seek(0, IOReader::kSeekSize);
            }
        });
    for (auto& th : threads) th.join();
    size_t total = 0;
    uint64_t sum = 0, expectedSum = 0;
    for (const auto& g : got) {
        total += g.size();
        for (auto b : g) sum += b;
    }
    for (auto b : data) expectedSum += b;
    EXPECT_EQ(total, n);
    EXPECT_EQ(sum, expectedSum);
}
