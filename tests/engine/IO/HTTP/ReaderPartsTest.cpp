#include "engine/IO/HTTP/AVIOReader.h"
#include "engine/IO/HTTP/AnswerStart.h"
#include "engine/IO/HTTP/ByteRing.h"
#include "engine/IO/HTTP/ContentRange.h"
#include "engine/IO/HTTP/DetourBlockCache.h"
#include "engine/IO/HTTP/SlowReadDiagnostics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using brisen::AVIOReader;
using Head = plat::CurlTransfer::ResponseHead;

namespace {
Head head(long status, std::vector<std::pair<std::string, std::string>> headers, std::optional<int64_t> length = {})
{
    Head h;
    h.status = status;
    h.headers = std::move(headers);
    h.contentLength = length;
    return h;
}
} // namespace

TEST(AVIOReader, RetryAfterIsSecondsClampedToFifteen)
{
    const std::vector<std::pair<std::optional<std::string>, double>> cases = {
        {"120", 15.0},       {"2.5", 2.5}, {" 3 ", 3.0}, {"Sun, 06 Nov 1994 08:49:37 GMT", 0.0},
        {std::nullopt, 0.0}, {"-4", 0.0},  {"nan", 0.0}, {"", 0.0}};
    for (const auto& [value, expected] : cases) {
        std::vector<std::pair<std::string, std::string>> h;
        if (value) h.emplace_back("Retry-After", *value);
        EXPECT_DOUBLE_EQ(AVIOReader::parseRetryAfter(head(503, h)), expected) << value.value_or("<none>");
    }
}

TEST(AVIOReader, SizeComesFromTheContentRangeTotalOrAWholeAnswer)
{
    struct Case {
        Head h;
        int64_t offset;
        std::optional<int64_t> expected;
    };
    const std::vector<Case> cases = {
        {head(206, {{"Content-Range", "bytes 0-99/12345"}}), 0, 12345},
        {head(206, {{"Content-Range", "bytes 0-99/*"}}), 0, std::nullopt},
        {head(206, {}), 0, std::nullopt},
        {head(206, {{"Content-Range", "bytes 0-0/0"}}), 0, std::nullopt},
        {head(200, {}, 5000), 0, 5000},
        {head(200, {}, 5000), 4096, std::nullopt},
        {head(200, {}), 0, std::nullopt},
        {head(404, {}, 100), 0, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(AVIOReader::sizeFromResponse(c.h, c.offset), c.expected) << c.h.status;
}

TEST(AVIOReader, BackoffAndGiveUpLimitsFollowTheStreak)
{
    // Streak 1, 2, 3, 4, 5 → 1, 2, 4, 8, 8 s; Retry-After wins when longer; 15 s at most.
    const std::vector<std::tuple<int, double, double>> backoffs = {
        {0, 0, 0}, {0, 5, 5}, {1, 0, 1}, {2, 0, 2}, {3, 0, 4}, {4, 0, 8}, {9, 0, 8}, {1, 5, 5}, {4, 5, 8}, {0, 40, 15}};
    for (const auto& [streak, retryAfter, expected] : backoffs)
        EXPECT_DOUBLE_EQ(AVIOReader::backoffSeconds(streak, retryAfter), expected) << streak << " " << retryAfter;

    const std::vector<std::tuple<long, bool, int>> limits = {
        {0, false, 4},   {206, false, 4}, {429, false, 4}, {503, false, 4}, {404, false, 1},
        {403, false, 1}, {500, false, 1}, {0, true, 12},   {404, true, 12}, {503, true, 12}};
    for (const auto& [status, fetched, expected] : limits)
        EXPECT_EQ(AVIOReader::reconnectLimit(status, fetched), expected) << status << " " << fetched;
}

TEST(ContentRange, TotalAndFirstByteParse)
{
    const std::vector<std::pair<std::string, std::optional<int64_t>>> totals = {
        {"bytes 0-0/12345", 12345},
        {"bytes 0-0/ 12345 \t", 12345},
        {"bytes 0-0/*", std::nullopt},
        {"bytes 0-0/", std::nullopt},
        {"bytes 0-0", std::nullopt},
        {"bytes 0-0/-5", -5},
        {"bytes 0-0/+7", 7},
        {"bytes 0-0/12a", std::nullopt},
        {"a/b/9", 9},
        {"bytes 0-0/99999999999999999999", std::nullopt}};
    for (const auto& [value, expected] : totals) EXPECT_EQ(brisen::parseContentRangeTotal(value), expected) << value;

    const std::vector<std::pair<std::string, std::optional<int64_t>>> firsts = {{"bytes 100-199/1000", 100},
                                                                                {"bytes 0-0/*", 0},
                                                                                {"bytes */1000", std::nullopt},
                                                                                {"100-199/1000", std::nullopt},
                                                                                {"bytes -5-9/10", std::nullopt}};
    for (const auto& [value, expected] : firsts) EXPECT_EQ(brisen::parseContentRangeFirst(value), expected) << value;
}

TEST(AnswerStart, OnlyAnAnswerFromTheOffsetAskedForHoldsItsBytes)
{
    using Kind = brisen::AnswerStart::Kind;
    struct Case {
        long status;
        std::optional<std::string> contentRange;
        int64_t offset;
        bool wholeBodyAnywhere;
        Kind expected;
    };
    const std::vector<Case> cases = {
        {206, "bytes 4096-8191/10000", 4096, false, Kind::atOffset}, {206, "bytes 0-8191/*", 0, false, Kind::atOffset},
        {206, "bytes 0-4095/10000", 4096, false, Kind::elsewhere},   {206, std::nullopt, 4096, false, Kind::elsewhere},
        {206, "bytes */10000", 0, false, Kind::elsewhere},           {200, std::nullopt, 0, false, Kind::atOffset},
        {200, std::nullopt, 4096, false, Kind::rangeIgnored},        {200, std::nullopt, 4096, true, Kind::atOffset},
        {416, "bytes */10000", 20000, false, Kind::noBody},          {404, std::nullopt, 0, true, Kind::noBody},
    };
    for (const auto& c : cases)
        EXPECT_EQ(brisen::AnswerStart::of(c.status, c.contentRange, c.offset, c.wholeBodyAnywhere).kind, c.expected)
            << c.status << " " << c.contentRange.value_or("-") << " from " << c.offset;
    EXPECT_EQ(brisen::AnswerStart::of(206, "bytes 0-4095/10000", 4096).first, 0);
}

TEST(SlowReadDiagnostics, LineOnlyAtOrAboveTheThreshold)
{
    brisen::SlowReadDiagnostics d;
    d.stallWaits = 3;
    d.stallWaitMs = 2400.7;
    d.stallSignaled = 1;
    d.reconnects = 1;
    d.backoffMs = 100.2;
    EXPECT_FALSE(d.line(1999.9, 0, {1, 1}));
    EXPECT_FALSE(d.line(std::nan(""), 0, {1, 1}));
    EXPECT_EQ(d.line(2450.9, 1048576, {4, 5}),
              "[AVIOReader] slow read: 2450ms at offset=1048576 detour=0(0ms,0fetch) stallWaits=3(2400ms,1signaled) "
              "reconnects=1 backoff=100ms staleGenDropped=0b gen=4->5");
    EXPECT_TRUE(d.line(2000.0, 0, {1, 1}));
}

TEST(DetourBlockCache, ServesWithinABlockAndEvictsTheLeastRecentlyUsed)
{
    using brisen::DetourBlockCache;
    brisen::DetourBlockCache cache;
    auto block = [](uint8_t fill, std::size_t n) { return std::make_shared<const std::vector<uint8_t>>(n, fill); };
    for (int64_t i = 0; i < 8; ++i) cache.insert(i, block(uint8_t(i), DetourBlockCache::kBlockSize));
    std::vector<uint8_t> out(100);
    // Straddling the end of block 0: only its last 4 bytes.
    EXPECT_EQ(cache.serveCached(out.data(), 100, 4194300), 4);
    EXPECT_EQ(out[0], 0);
    // Block 0 was just used, so the ninth block evicts block 1.
    cache.insert(8, block(8, DetourBlockCache::kBlockSize));
    EXPECT_EQ(cache.count(), 8u);
    EXPECT_TRUE(cache.block(0));
    EXPECT_FALSE(cache.block(1));
    EXPECT_FALSE(cache.serveCached(out.data(), 100, DetourBlockCache::kBlockSize + 5));
    // A short tail block serves only what it holds.
    cache.insert(20, block(20, 1000));
    EXPECT_EQ(cache.serveCached(out.data(), 100, 20 * DetourBlockCache::kBlockSize + 950), 50);
    EXPECT_FALSE(cache.serveCached(out.data(), 100, 20 * DetourBlockCache::kBlockSize + 1000));
    EXPECT_FALSE(cache.serveCached(out.data(), 0, 0));
    EXPECT_FALSE(cache.serveCached(out.data(), 10, -1));
}

TEST(ByteRing, KeepsOrderAcrossWrapAndGrowth)
{
    // Growth by moving to a larger mapping, and in place inside address room mapped ahead.
    for (const std::size_t room : {std::size_t(0), std::size_t(1) << 20}) {
        SCOPED_TRACE(room);
        brisen::ByteRing ring;
        ring.reserveAddressSpace(room);
        std::vector<uint8_t> source(300000);
        std::iota(source.begin(), source.end(), uint8_t(0));
        std::size_t in = 0, out = 0;
        std::vector<uint8_t> got;
        // Append and drop in uneven steps so the ring wraps and grows while holding data.
        for (int step = 0; in < source.size(); ++step) {
            const std::size_t n = std::min<std::size_t>(source.size() - in, 7000 + 913 * (step % 11));
            ring.append({source.data() + in, n});
            in += n;
            const std::size_t take = std::min(ring.size(), std::size_t(5000 + 1777 * (step % 5)));
            std::vector<uint8_t> tmp(take);
            ring.copyOut(0, tmp.data(), take);
            got.insert(got.end(), tmp.begin(), tmp.end());
            ring.dropFront(take);
            out += take;
        }
        std::vector<uint8_t> tmp(ring.size());
        ring.copyOut(0, tmp.data(), tmp.size());
        got.insert(got.end(), tmp.begin(), tmp.end());
        EXPECT_EQ(got, source);
        ring.clear();
        EXPECT_TRUE(ring.empty());
    }
}

TEST(ByteRing, RoomFilledWhileTheFrontEmptiesKeepsItsPlace)
{
    // Room handed out at the back is filled while the front is read and dropped, down to
    // empty; the filled bytes must still come out next and in order, across the wrap.
    brisen::ByteRing ring;
    ring.reserve(100000);
    const std::size_t cap = ring.capacity();
    std::vector<uint8_t> source(cap * 3 + 12345);
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7 + i / 251);
    std::vector<uint8_t> got;
    std::size_t in = 0;
    for (int step = 0; in < source.size(); ++step) {
        const std::size_t n =
            std::min<std::size_t>({source.size() - in, cap - ring.size(), std::size_t(9000 + 1301 * (step % 7))});
        const auto [head, tail] = ring.spaceAtBack(n);
        ASSERT_EQ(head.size() + tail.size(), n);
        // The reader drains everything before the fill lands.
        const auto [a, b] = ring.regions(0, ring.size());
        got.insert(got.end(), a.begin(), a.end());
        got.insert(got.end(), b.begin(), b.end());
        ring.dropFront(ring.size());
        std::copy_n(source.data() + in, head.size(), head.data());
        std::copy_n(source.data() + in + head.size(), tail.size(), tail.data());
        ring.commitBack(n);
        in += n;
        EXPECT_EQ(ring.capacity(), cap);
    }
    const auto [a, b] = ring.regions(0, ring.size());
    got.insert(got.end(), a.begin(), a.end());
    got.insert(got.end(), b.begin(), b.end());
    EXPECT_EQ(got, source);
}
