/*
 * Tests the HTTP reader's parts, each checked apart from any network: AVIOReader's static rules
 * for Retry-After, size, backoff and reconnect limits, Content-Range parsing, AnswerStart's
 * judgement of where an answer's bytes begin, the slow-read diagnostic line, DetourBlockCache,
 * ByteRing, and AnswerClock. Most tests walk a table of cases and stream the case's inputs into
 * the failure message, so a failing row names itself. The response-head tests build heads with
 * head(). The AnswerClock tests read real fixture files and the output of remuxedAsPipe, which
 * re-muxes a fixture as a server making the file afresh would send it. They then compare the
 * clocks that two answers start at.
 */
#include "engine/IO/HTTP/AVIOReader.h"
#include "engine/IO/HTTP/AnswerClock.h"
#include "engine/IO/HTTP/AnswerStart.h"
#include "engine/IO/HTTP/ByteRing.h"
#include "engine/IO/HTTP/ContentRange.h"
#include "engine/IO/HTTP/DetourBlockCache.h"
#include "engine/IO/HTTP/SlowReadDiagnostics.h"
#include "tests/engine/IO/HTTP/PipeRemux.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <span>
#include <string>
#include <vector>

using brisen::AVIOReader;
using Head = plat::CurlTransfer::ResponseHead;

namespace {
// Builds a response head with the given status and headers in order; a length left unset stays
// unset, which the size cases read as an answer without Content-Length.
Head head(long status, std::vector<std::pair<std::string, std::string>> headers, std::optional<int64_t> length = {})
{
    Head h;
    h.status = status;
    h.headers = std::move(headers);
    h.contentLength = length;
    return h;
}
} // namespace

// Retry-After is read only as a number of seconds, with surrounding spaces trimmed; an HTTP date,
// a negative value, "nan", an empty value or a missing header all give 0, and 120 is cut to 15.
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

// A 206 gives a size only from a numeric, non-zero Content-Range total ("*", no header or a total
// of 0 give none). A 200 gives its Content-Length only when it answered a request from offset 0.
// Any other status gives none.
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

// Streak 0 means no wait unless Retry-After asks for one; from streak 4 on the wait stays at 8 s
// (streak 9 still gives 8); 8 s beats a Retry-After of 5; a Retry-After of 40 is cut to 15.
TEST(AVIOReader, BackoffAndGiveUpLimitsFollowTheStreak)
{
    // Streak 1, 2, 3, 4, 5 → 1, 2, 4, 8, 8 s; Retry-After wins when longer; 15 s at most.
    const std::vector<std::tuple<int, double, double>> backoffs = {
        {0, 0, 0}, {0, 5, 5}, {1, 0, 1}, {2, 0, 2}, {3, 0, 4}, {4, 0, 8}, {9, 0, 8}, {1, 5, 5}, {4, 5, 8}, {0, 40, 15}};
    for (const auto& [streak, retryAfter, expected] : backoffs)
        EXPECT_DOUBLE_EQ(AVIOReader::backoffSeconds(streak, retryAfter), expected) << streak << " " << retryAfter;

    // Before anything was fetched, no answer (status 0), 206, 429 and 503 allow 4 attempts, while
    // 404, 403 and 500 allow 1; once bytes were fetched the limit is 12 whatever the status.
    const std::vector<std::tuple<long, bool, int>> limits = {
        {0, false, 4},   {206, false, 4}, {429, false, 4}, {503, false, 4}, {404, false, 1},
        {403, false, 1}, {500, false, 1}, {0, true, 12},   {404, true, 12}, {503, true, 12}};
    for (const auto& [status, fetched, expected] : limits)
        EXPECT_EQ(AVIOReader::reconnectLimit(status, fetched), expected) << status << " " << fetched;
}

// The total after the last '/' is read with surrounding whitespace trimmed and a leading sign
// accepted (so "-5" gives -5); trailing letters, a missing or "*" total and a value too large for
// int64_t give none.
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

    // The first byte needs the "bytes " prefix and a plain number: "*", a missing prefix or a
    // negative start give none.
    const std::vector<std::pair<std::string, std::optional<int64_t>>> firsts = {{"bytes 100-199/1000", 100},
                                                                                {"bytes 0-0/*", 0},
                                                                                {"bytes */1000", std::nullopt},
                                                                                {"100-199/1000", std::nullopt},
                                                                                {"bytes -5-9/10", std::nullopt}};
    for (const auto& [value, expected] : firsts) EXPECT_EQ(brisen::parseContentRangeFirst(value), expected) << value;
}

// A 206 counts as atOffset only when its range starts at the offset asked for, even with an
// unknown total; otherwise it is elsewhere. A 200 is atOffset from offset 0; from a later offset
// it is rangeIgnored unless the last flag says the whole body may be taken anywhere. A 416 or 404
// is noBody.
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
    // The call with three arguments uses the parameter's default; first holds the range's start, 0
    // here though 4096 was asked.
    EXPECT_EQ(brisen::AnswerStart::of(206, "bytes 0-4095/10000", 4096).first, 0);
}

// No line comes below 2000 ms or for a NaN duration; at exactly 2000 ms one does.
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
    // Milliseconds are cut, not rounded (2450.9 prints 2450, 2400.7 prints 2400, 100.2 prints
    // 100). Counters left unset print as 0, and the pair {4, 5} prints as gen=4->5.
    EXPECT_EQ(d.line(2450.9, 1048576, {4, 5}),
              "[AVIOReader] slow read: 2450ms at offset=1048576 detour=0(0ms,0fetch) stallWaits=3(2400ms,1signaled) "
              "reconnects=1 backoff=100ms staleGenDropped=0b gen=4->5");
    EXPECT_TRUE(d.line(2000.0, 0, {1, 1}));
}

TEST(DetourBlockCache, ServesWithinABlockAndEvictsTheLeastRecentlyUsed)
{
    using brisen::DetourBlockCache;
    brisen::DetourBlockCache cache;
    // Each block is shared and const, filled with one byte value, so the value read back shows
    // which block served.
    auto block = [](uint8_t fill, std::size_t n) { return std::make_shared<const std::vector<uint8_t>>(n, fill); };
    // Fills the cache with blocks 0 to 7, each filled with its own index. Reading from 4194300
    // yields 4 bytes before the end of block 0, so kBlockSize is 4194304 bytes.
    for (int64_t i = 0; i < 8; ++i) cache.insert(i, block(uint8_t(i), DetourBlockCache::kBlockSize));
    std::vector<uint8_t> out(100);
    // Straddling the end of block 0: only its last 4 bytes.
    EXPECT_EQ(cache.serveCached(out.data(), 100, 4194300), 4);
    EXPECT_EQ(out[0], 0);
    // Block 0 was just used, so the ninth block evicts block 1.
    cache.insert(8, block(8, DetourBlockCache::kBlockSize));
    // A ninth insert leaves 8 blocks, so the cache holds 8.
    EXPECT_EQ(cache.count(), 8u);
    EXPECT_TRUE(cache.block(0));
    EXPECT_FALSE(cache.block(1));
    // Block 1's offset is no longer cached, so nothing is served and the result is 0.
    EXPECT_FALSE(cache.serveCached(out.data(), 100, DetourBlockCache::kBlockSize + 5));
    // A short tail block serves only what it holds.
    cache.insert(20, block(20, 1000));
    // Block 20 holds only 1000 bytes: from byte 950 of it, 50 of the 100 asked come back, and from
    // byte 1000 none do.
    EXPECT_EQ(cache.serveCached(out.data(), 100, 20 * DetourBlockCache::kBlockSize + 950), 50);
    EXPECT_FALSE(cache.serveCached(out.data(), 100, 20 * DetourBlockCache::kBlockSize + 1000));
    // Zero bytes asked or a negative offset serve nothing.
    EXPECT_FALSE(cache.serveCached(out.data(), 0, 0));
    EXPECT_FALSE(cache.serveCached(out.data(), 10, -1));
}

TEST(ByteRing, KeepsOrderAcrossWrapAndGrowth)
{
    // Growth by moving to a larger mapping, and in place inside address room mapped ahead.
    for (const std::size_t room : {std::size_t(0), std::size_t(1) << 20}) {
        // Room 0 makes every growth a move to a larger mapping; 1 MiB reserved ahead lets growth
        // happen in place.
        SCOPED_TRACE(room);
        brisen::ByteRing ring;
        ring.reserveAddressSpace(room);
        std::vector<uint8_t> source(300000);
        // Source bytes count up and wrap at 256, so a byte out of place breaks the comparison.
        std::iota(source.begin(), source.end(), uint8_t(0));
        std::size_t in = 0, out = 0;
        std::vector<uint8_t> got;
        // Append and drop in uneven steps so the ring wraps and grows while holding data.
        for (int step = 0; in < source.size(); ++step) {
            // Appends are 7000 to 16130 bytes (11565 on average) and drops 5000 to 12108 (8554 on
            // average), so the ring gains about 3000 bytes a step and must grow while its front
            // moves and wraps.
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
        // Drains what is left so got should equal the whole source.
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
    // Capacity may exceed the 100000 asked for, so the source is sized from it to wrap the back
    // more than three times.
    const std::size_t cap = ring.capacity();
    std::vector<uint8_t> source(cap * 3 + 12345);
    // The pattern mixes i * 7 with a step every 251 bytes, so a run copied to the wrong place does
    // not match.
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7 + i / 251);
    std::vector<uint8_t> got;
    std::size_t in = 0;
    for (int step = 0; in < source.size(); ++step) {
        // n never exceeds the free room, so no growth is needed and capacity must stay at cap.
        const std::size_t n =
            std::min<std::size_t>({source.size() - in, cap - ring.size(), std::size_t(9000 + 1301 * (step % 7))});
        // The room comes as two spans; the second is non-empty when the room wraps past the end of
        // the mapping.
        const auto [head, tail] = ring.spaceAtBack(n);
        ASSERT_EQ(head.size() + tail.size(), n);
        // The reader drains everything before the fill lands.
        const auto [a, b] = ring.regions(0, ring.size());
        got.insert(got.end(), a.begin(), a.end());
        got.insert(got.end(), b.begin(), b.end());
        ring.dropFront(ring.size());
        std::copy_n(source.data() + in, head.size(), head.data());
        std::copy_n(source.data() + in + head.size(), tail.size(), tail.data());
        // Committing after the ring went empty must still place the n bytes next, in
        // head-then-tail order.
        ring.commitBack(n);
        in += n;
        EXPECT_EQ(ring.capacity(), cap);
    }
    const auto [a, b] = ring.regions(0, ring.size());
    got.insert(got.end(), a.begin(), a.end());
    got.insert(got.end(), b.begin(), b.end());
    EXPECT_EQ(got, source);
}

namespace {

// Views the string's bytes as unsigned bytes without copying; the string must outlive the span.
std::span<const uint8_t> spanOf(const std::string& bytes)
{
    return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

brisen::AnswerClock clockOf(const std::string& bytes) { return brisen::AnswerClock::read(spanOf(bytes)); }

std::string fixtureBytes(const char* name) { return vezl::test::fileContents(vezl::test::mediaFixture(name)); }

} // namespace

// Where an answer's clock starts, from the first bytes of real files: Matroska and WebM carry it
// in their first cluster, a transport stream in each stream's first PES header; raw audio (as
// radio sends it) and anything else carry none.
TEST(AnswerClock, ReadsTheClockAnAnswerStartsAt)
{
    using State = brisen::AnswerClock::State;
    using Container = brisen::AnswerClock::Container;
    // seconds of 0 skip the timestamp check, and container is only compared when the state is
    // found.
    struct Case {
        const char* name;
        std::string bytes;
        State state;
        Container container;
        double seconds; // the first track's first timestamp
        std::size_t tracks;
    };
    // The offset transport stream is expected to start near 3601 s with two tracks; raw audio,
    // mp3, 192-byte-packet m2ts and random bytes have no clock; empty input and a single packet
    // without a timestamp need more.
    const std::vector<Case> cases = {
        {"matroska file", fixtureBytes("h264-aac.mkv"), State::found, Container::matroska, 0.0, 1},
        {"matroska through a pipe", vezl::test::remuxedAsPipe(vezl::test::mediaFixture("h264-aac.mkv"), "matroska", "a"),
         State::found, Container::matroska, 0.0, 1},
        {"webm", fixtureBytes("vp9-opus.webm"), State::found, Container::matroska, 0.0, 1},
        {"transport stream from 3600 s", fixtureBytes("h264-aac-offset.ts"), State::found, Container::mpegts, 3601.0, 2},
        {"live channel after a stall", fixtureBytes("h264-aac-live-after-stall.ts"), State::found, Container::mpegts,
         0, 2},
        {"raw AAC", fixtureBytes("adts.aac"), State::none, Container::matroska, 0, 0},
        {"mp3", fixtureBytes("mp3.mp3"), State::none, Container::matroska, 0, 0},
        {"blu-ray clip (192-byte packets)", fixtureBytes("h264-aac-600s.m2ts"), State::none, Container::mpegts, 0, 0},
        {"random", vezl::test::randomBytes(0, 65536, 5), State::none, Container::matroska, 0, 0},
        {"nothing yet", std::string(), State::needMore, Container::matroska, 0, 0},
        {"one transport packet without a timestamp", fixtureBytes("h264-aac.ts").substr(0, 188), State::needMore,
         Container::mpegts, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the first 65536 bytes are given, as an answer's head would be.
        const auto clock = clockOf(c.bytes.substr(0, 65536));
        EXPECT_EQ(clock.state, c.state);
        if (c.state != State::found) continue;
        EXPECT_EQ(clock.container, c.container);
        EXPECT_EQ(clock.marks.size(), c.tracks);
        // The test reads Matroska ticks as nanoseconds and transport stream ticks as 90 kHz units.
        const double scale = c.container == Container::matroska ? 1e9 : 90000.0;
        if (c.seconds > 0) {
            // Allows 1.5 s between the expected start and the first mark.
            EXPECT_NEAR(double(clock.marks.front().ticks) / scale, c.seconds, 1.5);
        }
    }
}

// A head cut anywhere before its clock asks for more bytes, never gives up on them, and bytes
// mangled anywhere are read without harm.
TEST(AnswerClock, ACutHeadWaitsForItsClockAndDamagedBytesAreHarmless)
{
    using State = brisen::AnswerClock::State;
    for (const char* name : {"h264-aac.mkv", "h264-aac.ts"}) {
        SCOPED_TRACE(name);
        const std::string bytes = fixtureBytes(name).substr(0, 65536);
        std::size_t found = 0;
        while (found <= bytes.size() && clockOf(bytes.substr(0, found)).state == State::needMore) ++found;
        // The clock must show within the first 16384 bytes.
        ASSERT_LT(found, std::size_t(16384)) << "the clock shows within the first bytes";
        EXPECT_EQ(clockOf(bytes.substr(0, found)).state, State::found);
        // Every longer cut, in steps of 997 bytes, must still find the clock: once found, more
        // bytes never take it away.
        for (std::size_t cut = found; cut <= bytes.size(); cut += 997)
            EXPECT_EQ(clockOf(bytes.substr(0, cut)).state, State::found) << cut;
        // Each of the first found + 64 bytes is set to four values, and both the damaged head and
        // the prefix ending at the damaged byte are read; results are dropped, so only the reading
        // must return.
        for (std::size_t at = 0; at < found + 64 && at < bytes.size(); ++at) {
            for (const char value : {'\x00', '\xFF', '\x01', '\x80'}) {
                std::string damaged = bytes.substr(0, found + 64);
                damaged[at] = value;
                (void)clockOf(damaged);
                (void)clockOf(damaged.substr(0, at + 1));
            }
        }
    }
}

// A file a server makes afresh for each request starts every answer at the same clock, though
// its bytes differ (a new segment UID, another title); a live channel's next answer goes on near
// where the last one left, and a WebM server sends each listener the header before its current
// clusters.
TEST(AnswerClock, AFreshAnswerStartsAgainWhereALiveChannelGoesOn)
{
    using vezl::test::remuxedAsPipe;
    const auto mkv = vezl::test::mediaFixture("storm-h264-aac.mkv");
    const auto ts = vezl::test::mediaFixture("h264-aac-10s.ts");
    const std::string mkvA = remuxedAsPipe(mkv, "matroska", "first request");
    const std::string mkvB = remuxedAsPipe(mkv, "matroska", "second request");
    // The two remuxes differ within their first 4096 bytes because each writes its own title and
    // segment UID.
    ASSERT_NE(mkvA.substr(0, 4096), mkvB.substr(0, 4096)) << "made afresh: the bytes differ";
    const std::string tsA = remuxedAsPipe(ts, "mpegts", "first request");
    const std::string tsB = remuxedAsPipe(ts, "mpegts", "second request");
    ASSERT_NE(tsA.substr(0, 4096), tsB.substr(0, 4096));
    // Cut at the 188-byte packet nearest the middle, the second half starts at a later clock, as a
    // live channel's next answer would.
    const auto [liveBefore, liveAfter] = vezl::test::splitTransportStream(tsA, 0.5);
    struct Case {
        const char* name;
        std::string first;
        std::string later;
        bool startsAgain;
    };
    // matroskaFromCluster(mkvA, 10) keeps mkvA's header but starts its clusters at the tenth, so
    // its clock is later.
    const std::vector<Case> cases = {
        {"matroska made afresh", mkvA, mkvB, true},
        {"transport stream made afresh", tsA, tsB, true},
        {"the same bytes again", tsA, tsA, true},
        {"webm server, later clusters", mkvA, vezl::test::matroskaFromCluster(mkvA, 10), false},
        {"live channel goes on", liveBefore, liveAfter, false},
        {"live channel after a stall", fixtureBytes("h264-aac-live-before-stall.ts"),
         fixtureBytes("h264-aac-live-after-stall.ts"), false},
        {"another container", mkvA, tsA, false},
        {"raw audio", fixtureBytes("adts.aac"), fixtureBytes("adts.aac"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto first = clockOf(c.first.substr(0, 65536));
        // Each answer's first 65536 bytes are compared with a tolerance of 0.25 s.
        EXPECT_EQ(first.startsAgainWith(clockOf(c.later.substr(0, 65536)), 0.25), c.startsAgain);
    }
    // The tolerance is the judge's: a later answer 1 s on is a new start only to a judge that
    // allows it.
    const auto first = clockOf(liveBefore);
    auto later = first;
    // 90000 ticks is 1 s at 90 kHz, beyond 0.25 s but within 1.5 s.
    later.marks = {{first.marks.front().track, first.marks.front().ticks + 90000}};
    EXPECT_FALSE(first.startsAgainWith(later, 0.25));
    EXPECT_TRUE(first.startsAgainWith(later, 1.5));
    // Timestamps that wrapped round between the answers are still near each other.
    auto wrapped = first;
    wrapped.marks = {{first.marks.front().track, 10}};
    auto beforeWrap = first;
    // Marks 10 ticks before 2^33 and at 10 are 20 ticks apart across the wrap of a 33-bit
    // timestamp, and must count as near.
    beforeWrap.marks = {{first.marks.front().track, (int64_t(1) << 33) - 10}};
    EXPECT_TRUE(beforeWrap.startsAgainWith(wrapped, 0.25));
}
