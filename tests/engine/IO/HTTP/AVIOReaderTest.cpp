#include "engine/Diagnostics/EngineLog.h"
#include "engine/IO/HTTP/AVIOReader.h"
#include "tests/engine/IO/HTTP/PipeRemux.h"
#include "tests/support/EngineLogCapture.h"
#include "tests/support/FFmpegPackets.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <tuple>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using brisen::AVIOReader;
using brisen::ReaderNetworkPhase;
using vezl::test::HttpAnswer;
using vezl::test::HttpGate;
using vezl::test::TestHttpServer;

namespace {

constexpr int64_t MiB = 1024 * 1024;

// Timings that let stalls, back-offs and give-ups play out in milliseconds.
brisen::ReaderTimings fastTimings()
{
    brisen::ReaderTimings t;
    t.openWait = 2s;
    t.stallWait = 300ms;
    t.streamingDataWait = 1500ms;
    t.pollSlice = 10ms;
    t.backPressureRecheck = 20ms;
    t.backoffUnit = 5ms;
    t.backoffCap = 40ms;
    t.retryAfterSecond = 10ms;
    t.chunkRetryBase = 5ms;
    return t;
}

AVIOReader::Config config(const std::string& url)
{
    AVIOReader::Config c;
    c.url = url;
    c.timings = fastTimings();
    c.chunkRequestTimeout = 3.0;
    return c;
}

// config() that also records every network phase the reader reports.
AVIOReader::Config recordingPhases(const std::string& url, std::vector<ReaderNetworkPhase>& phases)
{
    auto c = config(url);
    c.onNetworkPhaseChanged = [&phases](ReaderNetworkPhase p) { phases.push_back(p); };
    return c;
}

// Reads like FFmpeg's demuxers do: varying sizes until the end or an error.
struct ReadOutcome {
    std::string bytes;
    int last = 0;
};
ReadOutcome readToEnd(AVIOReader& reader, std::size_t limit = SIZE_MAX)
{
    static const int sizes[] = {32768, 262144, 4096, 65536, 1, 131072};
    ReadOutcome out;
    std::vector<uint8_t> buf(262144);
    for (std::size_t i = 0; out.bytes.size() < limit; ++i) {
        const int want = static_cast<int>(std::min<std::size_t>(sizes[i % 6], limit - out.bytes.size()));
        const int n = reader.read(buf.data(), want);
        out.last = n;
        if (n <= 0) break;
        out.bytes.append(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n));
    }
    return out;
}

std::string readExactly(AVIOReader& reader, int64_t count)
{
    return readToEnd(reader, static_cast<std::size_t>(count)).bytes;
}

// Compares byte strings without dumping megabytes into the report.
::testing::AssertionResult sameBytes(const std::string& got, const std::string& expected)
{
    if (got == expected) return ::testing::AssertionSuccess();
    std::size_t i = 0;
    while (i < got.size() && i < expected.size() && got[i] == expected[i]) ++i;
    return ::testing::AssertionFailure() << "got " << got.size() << " bytes, expected " << expected.size()
                                         << ", first difference at " << i;
}

} // namespace

// ---- every byte once, in order, across what servers do ------------------------------------

TEST(AVIOReader, DeliversEveryByteOnceAndInOrderAcrossServerFaults)
{
    const auto file = vezl::test::randomFile(24 * MiB, 7);
    struct Case {
        const char* name;
        std::function<void(TestHttpServer&, TestHttpServer& other)> script;
        int minRequests;
    };
    const std::vector<Case> cases = {
        {"plain ranged answers", [](auto&, auto&) {}, 1},
        {"whole-file 200 ignoring Range",
         [&](TestHttpServer& s, auto&) { s.serve("/f", HttpAnswer::fromFile(file.path).ignoringRange()); }, 1},
        {"body cut twice",
         [&](TestHttpServer& s, auto&) {
             s.enqueue("/f", HttpAnswer::fromFile(file.path).cutAfter(3 * MiB));
             s.enqueue("/f", HttpAnswer::fromFile(file.path).cutAfter(5 * MiB + 17));
         },
         3},
        {"stall mid-body",
         [&](TestHttpServer& s, auto&) { s.enqueue("/f", HttpAnswer::fromFile(file.path).stallAfter(2 * MiB, 5s)); },
         2},
        {"throttled",
         [&](TestHttpServer& s, auto&) { s.serve("/f", HttpAnswer::fromFile(file.path).throttled(64 * MiB)); }, 1},
        {"503 and 429 with Retry-After, then a cut",
         [&](TestHttpServer& s, auto&) {
             s.enqueue("/f", HttpAnswer::fromFile(file.path).cutAfter(MiB));
             s.enqueue("/f", HttpAnswer::status(503, "busy").retryAfterSeconds(2));
             s.enqueue("/f", HttpAnswer::status(429, "slow down").retryAfterSeconds(1));
         },
         4},
        {"redirect to another origin",
         [&](TestHttpServer& s, TestHttpServer& other) {
             other.serve("/signed", HttpAnswer::fromFile(file.path));
             s.serve("/f", HttpAnswer::redirect(302, other.url("/signed")));
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer server;
        TestHttpServer other({.host = "127.0.0.2"});
        server.serve("/f", HttpAnswer::fromFile(file.path));
        c.script(server, other);
        auto cfg = config(server.url("/f"));
        cfg.extraHeaders = {{"X-Token", "secret"}};
        AVIOReader reader(cfg);
        reader.open();
        ASSERT_EQ(reader.fileSize(), int64_t(file.size));
        const auto got = readToEnd(reader);
        EXPECT_EQ(got.last, AVERROR_EOF);
        ASSERT_EQ(got.bytes.size(), file.size);
        EXPECT_EQ(vezl::test::sha256Hex(got.bytes), file.sha256);
        EXPECT_GE(int(server.requests("/f").size()), c.minRequests);
        EXPECT_EQ(reader.cumulativeBytesFetched(), int64_t(file.size));
        for (const auto& r : other.requests("/signed")) {
            EXPECT_FALSE(r.header("X-Token")) << "custom header followed the redirect to another origin";
            EXPECT_TRUE(r.range());
        }
        if (!other.requests("/signed").empty()) {
            EXPECT_EQ(reader.resolvedURL(), other.url("/signed"));
        }
        for (const auto& r : server.requests("/f")) EXPECT_EQ(r.header("X-Token"), "secret");
        reader.close();
    }
}

TEST(AVIOReader, OneConnectionReadsASizedSourceWithoutProbes)
{
    const auto file = vezl::test::randomFile(100 * MiB, 3);
    TestHttpServer server;
    server.serve("/f", HttpAnswer::fromFile(file.path));
    std::vector<ReaderNetworkPhase> phases;
    auto cfg = recordingPhases(server.url("/f"), phases);
    AVIOReader reader(cfg);
    reader.open();
    EXPECT_EQ(reader.fileSize(), int64_t(file.size));
    const auto got = readToEnd(reader);
    EXPECT_EQ(vezl::test::sha256Hex(got.bytes), file.sha256);
    const auto requests = server.requests("/f");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].range(), (vezl::test::HttpRequestRecord::ByteRange{0, std::nullopt}));
    EXPECT_TRUE(phases.empty());
    EXPECT_EQ(reader.staleGenDroppedBytes(), 0);
}

TEST(AVIOReader, ATrickleSlowerThanOneReadIsNotAStall)
{
    // A waiting read is woken only once all it asked for is there; bytes that keep coming in
    // short of that, slower than one stall wait per read, must still count as progress.
    const auto file = vezl::test::randomFile(768 * 1024, 11);
    TestHttpServer server;
    server.serve("/f", HttpAnswer::fromFile(file.path).throttled(400 * 1024));
    std::vector<ReaderNetworkPhase> phases;
    auto cfg = recordingPhases(server.url("/f"), phases);
    AVIOReader reader(cfg);
    reader.open();
    std::vector<uint8_t> buf(256 * 1024);
    std::string got;
    int n;
    while ((n = reader.read(buf.data(), static_cast<int>(buf.size()))) > 0) {
        // Every read but the last is served whole.
        if (got.size() + buf.size() <= file.size) {
            EXPECT_EQ(n, int(buf.size()));
        }
        got.append(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(n));
    }
    EXPECT_EQ(n, AVERROR_EOF);
    EXPECT_EQ(vezl::test::sha256Hex(got), file.sha256);
    EXPECT_EQ(server.requests("/f").size(), 1u) << "a trickle was taken for a stall";
    EXPECT_TRUE(phases.empty());
}

TEST(AVIOReader, ASourceTricklingBelowTheFloorIsAStallThatEndsInAnError)
{
    // A server that never falls silent but brings next to nothing: the low-speed rule takes it
    // for a stall, through the reconnect ladder to a give-up, where silence timers never fire.
    const auto file = vezl::test::randomFile(2 * MiB, 23);
    struct Case {
        const char* name;
        std::uint64_t bytesPerSecond;
        bool sized;           // else read by the streaming download
        std::size_t requests; // 0: a give-up expected
    };
    const Case cases[] = {
        {"trickling far below the floor", 8 * 1024, true, 0},
        {"well above the floor", 4 * MiB, true, 1},
        {"trickling without a size", 8 * 1024, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer server;
        auto answer = HttpAnswer::fromFile(file.path).throttled(c.bytesPerSecond);
        if (!c.sized) answer.chunked().hidingTotal().refusingHead();
        server.serve("/f", answer);
        vezl::test::EngineLogCapture logs;
        std::vector<ReaderNetworkPhase> phases;
        auto cfg = recordingPhases(server.url("/f"), phases);
        cfg.timings.stallWait = 5s; // never reached: bytes keep coming
        cfg.timings.lowSpeedBytesPerSecond = 128 * 1024;
        cfg.timings.lowSpeedTime = 300ms;
        cfg.timings.unproductiveLimitAfterData = 2;
        AVIOReader reader(cfg);
        reader.open();
        auto reading = std::async(std::launch::async, [&] { return readToEnd(reader); });
        if (reading.wait_for(20s) != std::future_status::ready) {
            ADD_FAILURE() << "the reader is still waiting on the trickle";
            reader.markClosed();
        }
        const auto got = reading.get();
        EXPECT_TRUE(sameBytes(got.bytes, vezl::test::randomBytes(0, got.bytes.size(), 23)));
        if (!c.sized) {
            // No reconnects here: a trickling download ends like a silent one, for good.
            EXPECT_EQ(got.last, AVERROR(EIO));
            EXPECT_EQ(logs.matching("[AVIOReader] streaming download below 131072 B/s, giving up at offset ").size(),
                      1u);
            std::vector<uint8_t> buf(4096);
            EXPECT_EQ(reader.read(buf.data(), 4096), AVERROR(EIO)) << "a give-up holds for later reads";
        } else if (c.requests == 0) {
            EXPECT_LT(got.last, 0);
            EXPECT_NE(got.last, AVERROR_EOF);
            // The first connection and two unproductive reconnects; the third gives up.
            EXPECT_EQ(server.requests("/f").size(), 3u);
            const auto slow = logs.matching("[AVIOReader] Persistent conn below 131072 B/s at offset ");
            ASSERT_EQ(slow.size(), 3u);
            EXPECT_NE(slow[0].find(", reconnecting (streak=1)"), std::string::npos) << slow[0];
            EXPECT_NE(slow[2].find("; stall gave up (3 in a row)"), std::string::npos) << slow[2];
            std::vector<uint8_t> buf(4096);
            EXPECT_EQ(reader.read(buf.data(), 4096), -1) << "a give-up holds for later reads";
            ASSERT_FALSE(phases.empty());
            EXPECT_EQ(phases.front(), ReaderNetworkPhase::reconnecting);
            EXPECT_EQ(phases.back(), ReaderNetworkPhase::flowing) << "a give-up ends the reconnecting phase";
        } else {
            EXPECT_EQ(got.last, AVERROR_EOF);
            EXPECT_EQ(got.bytes.size(), file.size);
            EXPECT_EQ(server.requests("/f").size(), c.requests);
            EXPECT_TRUE(phases.empty());
        }
    }
}

TEST(AVIOReader, ATrickleEndsInAnErrorWithinTheLowSpeedBudgetWhateverTheLadderAllows)
{
    // One byte a second on and on: the ladder of unproductive reconnects would take 13 stretches
    // of the low-speed time (almost 8 minutes at the defaults); the time spent in low-speed
    // stalls in a row is bounded instead (here 0.9 s, three stretches of 0.3 s).
    const auto file = vezl::test::randomFile(2 * MiB, 29);
    TestHttpServer server;
    server.serve("/f", HttpAnswer::fromFile(file.path).throttled(2 * 1024));
    vezl::test::EngineLogCapture logs;
    auto cfg = config(server.url("/f"));
    cfg.timings.stallWait = 5s; // never reached: bytes keep coming
    cfg.timings.lowSpeedBytesPerSecond = 128 * 1024;
    cfg.timings.lowSpeedTime = 300ms;
    cfg.timings.lowSpeedGiveUpAfter = 900ms;
    ASSERT_EQ(cfg.timings.unproductiveLimitAfterData, 12);
    AVIOReader reader(cfg);
    reader.open();
    auto reading = std::async(std::launch::async, [&] { return readToEnd(reader); });
    if (reading.wait_for(20s) != std::future_status::ready) {
        ADD_FAILURE() << "the reader is still waiting on the trickle";
        reader.markClosed();
    }
    const auto got = reading.get();
    EXPECT_LT(got.last, 0);
    EXPECT_NE(got.last, AVERROR_EOF);
    const auto slow = logs.matching("[AVIOReader] Persistent conn below 131072 B/s at offset ");
    ASSERT_FALSE(slow.empty());
    EXPECT_LE(slow.size(), 4u) << "stalls past the budget";
    EXPECT_NE(slow.back().find("; stall gave up ("), std::string::npos) << slow.back();
    EXPECT_LE(server.requests("/f").size(), 4u);
}

// ---- seeks, detours and the window --------------------------------------------------------

TEST(AVIOReader, BackwardDetoursAndFarSeeksServeTheRightBytes)
{
    const auto file = vezl::test::randomFile(48 * MiB, 11);
    TestHttpServer server;
    server.serve("/f", HttpAnswer::fromFile(file.path));
    AVIOReader reader(config(server.url("/f")));
    reader.open();
    auto expectAt = [&](int64_t offset, int64_t count) {
        ASSERT_EQ(reader.seek(offset, 0), offset);
        const auto got = readExactly(reader, count);
        EXPECT_TRUE(sameBytes(got, vezl::test::randomBytes(uint64_t(offset), std::size_t(count), 11)))
            << "at " << offset;
    };

    {
        // With 7 MiB already in the window, one read copies them in one go.
        for (int i = 0; i < 500 && reader.cumulativeBytesFetched() < 7 * MiB; ++i) std::this_thread::sleep_for(10ms);
        std::vector<uint8_t> big(7 * MiB);
        ASSERT_EQ(reader.read(big.data(), 7 * MiB), 7 * MiB);
        EXPECT_TRUE(sameBytes(std::string(big.begin(), big.end()), vezl::test::randomBytes(0, 7 * MiB, 11)));
    }
    EXPECT_EQ(reader.windowStart(), 5 * MiB) << "7 MiB read from 0 keeps 2 MiB behind";

    // Behind the window: served from one 4 MiB block, the connection stays.
    server.clearRequests();
    const int generation = reader.connectionGeneration();
    expectAt(MiB, 300000);
    expectAt(MiB + 300000, 100);
    auto log = server.requests("/f");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].range(), (vezl::test::HttpRequestRecord::ByteRange{0, 4 * MiB - 1}));
    expectAt(7 * MiB, MiB);
    EXPECT_EQ(reader.connectionGeneration(), generation) << "back in the window without a reconnect";

    // A read straddling two blocks is served from both.
    server.clearRequests();
    expectAt(4194300, 100);
    ASSERT_EQ(server.requests("/f").size(), 1u);
    EXPECT_EQ(server.requests("/f")[0].header("Range"), "bytes=4194304-8388607");
    std::vector<uint8_t> small(100);

    // A far forward seek reconnects there; the end is the end.
    expectAt(40 * MiB + 5, 2 * MiB);
    expectAt(int64_t(file.size) - 10, 10);
    EXPECT_EQ(reader.read(small.data(), 100), AVERROR_EOF);
    EXPECT_EQ(reader.seek(0, 0x10000), int64_t(file.size));
    EXPECT_EQ(reader.seek(-5, 2), int64_t(file.size) - 5);
    EXPECT_EQ(reader.seek(0, 0x20000), -1);
}

TEST(AVIOReader, ADetourReadTakesItsBytesAsTheBlockArrives)
{
    const auto file = vezl::test::randomFile(32 * MiB, 14);
    TestHttpServer server;
    // Block 1's answer holds after its first MiB until the gate opens.
    auto gate = std::make_shared<HttpGate>();
    server.handle("/f", [&](const vezl::test::HttpRequestRecord& request) {
        auto answer = HttpAnswer::fromFile(file.path);
        if (request.range() == vezl::test::HttpRequestRecord::ByteRange{4 * MiB, 8 * MiB - 1})
            answer.stallAfter(MiB, gate);
        return answer;
    });
    AVIOReader reader(config(server.url("/f")));
    reader.open();
    ASSERT_EQ(reader.seek(20 * MiB, 0), 20 * MiB);
    ASSERT_TRUE(sameBytes(readExactly(reader, MiB), vezl::test::randomBytes(20 * MiB, MiB, 14)));
    const int generation = reader.connectionGeneration();
    server.clearRequests();

    // The first bytes of the block are served while the rest is held back.
    ASSERT_EQ(reader.seek(4 * MiB + 100, 0), 4 * MiB + 100);
    auto early = std::async(std::launch::async, [&] { return readExactly(reader, 300000); });
    ASSERT_EQ(early.wait_for(2s), std::future_status::ready) << "the read waited for the whole block";
    EXPECT_TRUE(sameBytes(early.get(), vezl::test::randomBytes(4 * MiB + 100, 300000, 14)));

    // The rest comes from the same answer once it arrives, and the block is kept afterwards.
    gate->open();
    EXPECT_TRUE(sameBytes(readExactly(reader, 2 * MiB), vezl::test::randomBytes(4 * MiB + 300100, 2 * MiB, 14)));
    ASSERT_EQ(reader.seek(4 * MiB, 0), 4 * MiB);
    EXPECT_TRUE(sameBytes(readExactly(reader, MiB), vezl::test::randomBytes(4 * MiB, MiB, 14)));
    const auto log = server.requests("/f");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].header("Range"), "bytes=4194304-8388607");
    EXPECT_EQ(reader.connectionGeneration(), generation) << "the connection stayed where it was";
}

TEST(AVIOReader, LongSequentialDetourRunMovesTheConnection)
{
    const auto file = vezl::test::randomFile(48 * MiB, 12);
    TestHttpServer server;
    server.serve("/f", HttpAnswer::fromFile(file.path));
    std::vector<ReaderNetworkPhase> phases;
    auto cfg = recordingPhases(server.url("/f"), phases);
    AVIOReader reader(cfg);
    reader.open();
    ASSERT_EQ(reader.seek(30 * MiB, 0), 30 * MiB);
    readExactly(reader, MiB);
    server.clearRequests();
    ASSERT_EQ(reader.seek(10 * MiB, 0), 10 * MiB);
    const auto got = readExactly(reader, 12 * MiB);
    EXPECT_EQ(vezl::test::sha256Hex(got), vezl::test::sha256Hex(vezl::test::randomBytes(10 * MiB, 12 * MiB, 12)));
    std::vector<std::string> ranges;
    for (const auto& r : server.requests("/f")) ranges.push_back(r.header("Range").value_or(""));
    // Blocks 2, 3 and 4 serve the first 8 MiB of the run, then the connection moves there.
    ASSERT_EQ(ranges.size(), 4u);
    EXPECT_EQ(
        std::vector<std::string>(ranges.begin(), ranges.begin() + 3),
        (std::vector<std::string>{"bytes=8388608-12582911", "bytes=12582912-16777215", "bytes=16777216-20971519"}));
    const auto moved = std::stoll(ranges[3].substr(6));
    EXPECT_GE(moved, 18 * MiB);
    EXPECT_LT(moved, 20 * MiB);
    EXPECT_EQ(ranges[3].back(), '-');
    EXPECT_TRUE(phases.empty());
}

TEST(AVIOReader, ServerIgnoringRangeAwayFromZeroIsNeverFedAsData)
{
    const auto file = vezl::test::randomFile(24 * MiB, 13);
    TestHttpServer server;
    // The first answer (from 0) is fine and cut; every later one ignores Range.
    server.enqueue("/f", HttpAnswer::fromFile(file.path).cutAfter(2 * MiB));
    server.serve("/f", HttpAnswer::fromFile(file.path).ignoringRange());
    vezl::test::EngineLogCapture logs;
    AVIOReader reader(config(server.url("/f")));
    reader.open();
    const auto got = readToEnd(reader);
    EXPECT_TRUE(sameBytes(got.bytes, vezl::test::randomBytes(0, 2 * MiB, 13))) << "only the honest bytes";
    EXPECT_EQ(got.last, AVERROR(ESPIPE));
    EXPECT_EQ(logs.matching("[AVIOReader] server ignored Range (200 for offset 2097152); rejecting body").size(), 1u);
    EXPECT_FALSE(logs.matching("[AVIOReader] Persistent reconnect exhausted at offset 2097152 status=200 (server "
                               "ignores Range)")
                     .empty());
    EXPECT_EQ(server.requests("/f").size(), 2u) << "one refusal settles it: the answer cannot change";
}

TEST(AVIOReader, SeeksOnAServerThatIgnoresRangeFailAtOnceAndSaySo)
{
    const auto file = vezl::test::randomFile(100 * MiB, 3);
    TestHttpServer server;
    // Paced, so the connection stays far from the last case's target while the test runs.
    server.serve("/f", HttpAnswer::fromFile(file.path).ignoringRange().throttled(32 * MiB));
    vezl::test::EngineLogCapture logs;
    auto cfg = config(server.url("/f"));
    // Back-offs as long as a real source gets them: the reconnect ladder must not run.
    cfg.timings.backoffUnit = 500ms;
    cfg.timings.backoffCap = 15s;
    AVIOReader reader(cfg);
    reader.open();
    ASSERT_EQ(reader.fileSize(), int64_t(file.size)) << "the whole-file answer from 0 gives the size";
    EXPECT_TRUE(sameBytes(readExactly(reader, 20 * MiB), vezl::test::randomBytes(0, 20 * MiB, 3)));

    struct Case {
        const char* name;
        int64_t target;
        std::size_t requests;
    };
    const std::vector<Case> cases = {
        {"behind the window: the detour block's answer shows it", 5 * MiB, 1},
        {"behind the window again: known, nothing is asked", 5 * MiB, 0},
        {"far ahead: known, nothing is asked", 90 * MiB, 0},
    };
    std::vector<uint8_t> buf(4096);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(reader.seek(c.target, 0), c.target);
        EXPECT_EQ(reader.read(buf.data(), 4096), AVERROR(ESPIPE));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        EXPECT_EQ(server.requests("/f").size(), c.requests);
        // Bytes still in the window are served as before.
        ASSERT_EQ(reader.seek(19 * MiB, 0), 19 * MiB);
        EXPECT_TRUE(sameBytes(readExactly(reader, 4096), vezl::test::randomBytes(19 * MiB, 4096, 3)));
    }
    EXPECT_EQ(logs.matching("[AVIOReader] server ignores Range: cannot read from offset ").size(), 3u);
}

// ---- failures -----------------------------------------------------------------------------

TEST(AVIOReader, RefusingSourcesFailWithTheirStatusAndNeverStreamTheErrorPage)
{
    struct Case {
        int status;
        int expected;
    };
    for (const auto& c : std::vector<Case>{{403, AVERROR_HTTP_FORBIDDEN},
                                           {404, AVERROR_HTTP_NOT_FOUND},
                                           {410, AVERROR_HTTP_NOT_FOUND},
                                           {401, AVERROR_HTTP_UNAUTHORIZED}}) {
        SCOPED_TRACE(c.status);
        TestHttpServer server;
        server.serve("/f", HttpAnswer::status(c.status, "<html>error page</html>", "text/html"));
        AVIOReader reader(config(server.url("/f")));
        const auto start = std::chrono::steady_clock::now();
        reader.open();
        std::vector<uint8_t> buf(4096);
        EXPECT_EQ(reader.read(buf.data(), 4096), c.expected);
        EXPECT_EQ(reader.read(buf.data(), 4096), c.expected);
        EXPECT_EQ(reader.failureStatus(), c.status);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        EXPECT_EQ(server.requests("/f").size(), 1u) << "no probes, no streaming download";
    }

    // Also when the refusal comes after a probe-less start in chunk mode.
    TestHttpServer server;
    server.serve("/f", HttpAnswer::status(404, "gone"));
    auto cfg = config(server.url("/f"));
    cfg.prefetchEnabled = false;
    AVIOReader reader(cfg);
    reader.open();
    std::vector<uint8_t> buf(16);
    EXPECT_EQ(reader.read(buf.data(), 16), AVERROR_HTTP_NOT_FOUND);
}

TEST(AVIOReader, AnAnswerWithConflictingLengthsIsRefusedWithAClearError)
{
    // Which of two lengths frames the body is anyone's guess: the reader hands out none of it
    // and fails every read at once, in each of its modes.
    const auto data = vezl::test::randomBytes(0, 256 * 1024, 24);
    struct Case {
        const char* name;
        bool prefetch;
        bool live;
    };
    const Case cases[] = {{"persistent", true, false}, {"chunks", false, false}, {"live", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer server;
        server.serve("/f", HttpAnswer::bytes(data).header("Content-Length", std::to_string(data.size() / 2)));
        vezl::test::EngineLogCapture logs;
        auto cfg = config(server.url("/f"));
        cfg.prefetchEnabled = c.prefetch;
        cfg.isLive = c.live;
        AVIOReader reader(cfg);
        const auto start = std::chrono::steady_clock::now();
        reader.open();
        const auto got = readToEnd(reader);
        EXPECT_EQ(got.bytes.size(), 0u);
        EXPECT_EQ(got.last, AVERROR(EPROTO));
        EXPECT_TRUE(reader.answerRefused());
        EXPECT_EQ(logs.matching("[AVIOReader] answer refused: the answer's Content-Length fields disagree").size(), 1u);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    }
}

TEST(AVIOReader, ACompressedBodyIsNeverTakenForTheMedia)
{
    // The reader asks for the bytes themselves (also when the caller's headers ask otherwise); a
    // server that compresses them anyway is refused with a clear error, in each mode.
    const auto data = vezl::test::randomBytes(0, 256 * 1024, 25);
    struct Case {
        const char* name;
        bool prefetch;
        bool live;
        bool sized;
        const char* coding;
        const char* named; // in the error
    };
    const Case cases[] = {
        {"persistent", true, false, true, "gzip", "gzip"},
        {"chunks", false, false, true, "gzip", "gzip"},
        {"live", true, true, true, "br", "br"},
        {"streaming", true, false, false, "deflate", "deflate"},
        {"a list ending in gzip", true, false, true, "identity, gzip", "gzip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer server;
        auto answer = HttpAnswer::bytes(data).header("Content-Encoding", c.coding);
        if (!c.sized) answer.chunked().hidingTotal().refusingHead();
        server.serve("/f", answer);
        vezl::test::EngineLogCapture logs;
        auto cfg = config(server.url("/f"));
        cfg.prefetchEnabled = c.prefetch;
        cfg.isLive = c.live;
        cfg.extraHeaders = {{"Accept-Encoding", "gzip, deflate, br"}};
        AVIOReader reader(cfg);
        reader.open();
        const auto got = readToEnd(reader);
        EXPECT_EQ(got.bytes.size(), 0u);
        EXPECT_EQ(got.last, AVERROR(EPROTO));
        EXPECT_TRUE(reader.answerRefused());
        EXPECT_EQ(logs.matching("[AVIOReader] answer refused: the answer's body is encoded (Content-Encoding: " +
                                std::string(c.named) + ")")
                      .size(),
                  1u);
        for (const auto& request : server.requests("/f")) {
            if (request.method == "GET") {
                EXPECT_EQ(request.header("Accept-Encoding"), "identity");
            }
        }
    }
    // An identity coding named outright is the bytes themselves.
    TestHttpServer server;
    server.serve("/f", HttpAnswer::bytes(data).header("Content-Encoding", "identity"));
    AVIOReader reader(config(server.url("/f")));
    reader.open();
    const auto got = readToEnd(reader);
    EXPECT_EQ(got.last, AVERROR_EOF);
    EXPECT_TRUE(sameBytes(got.bytes, data));
}

TEST(AVIOReader, APartialAnswerThatIsNotTheRangeAskedForIsRefused)
{
    // Bytes placed by a range that is not the one asked for, or that does not frame them, would
    // land in the wrong place: refused and said, in each mode; never handed out.
    const auto data = vezl::test::randomBytes(0, 64 * 1024, 26);
    const auto total = std::to_string(data.size());
    struct Answer {
        const char* name;
        std::string contentRange;
        std::string body;
        const char* said;
    };
    const Answer answers[] = {
        {"a range from elsewhere", "bytes 100-" + std::to_string(data.size() - 1) + "/" + total, data.substr(100),
         "206 starts at 100, not at offset 0"},
        {"a range longer than its body", "bytes 0-" + std::to_string(data.size() - 1) + "/" + total,
         data.substr(0, data.size() / 2), "206 range 'bytes 0-"},
        {"a range past its total", "bytes 0-" + std::to_string(data.size() + 99) + "/" + total,
         data + std::string(100, 'x'), "206 range 'bytes 0-"},
    };
    for (const bool prefetch : {true, false}) {
        for (const auto& a : answers) {
            SCOPED_TRACE(std::string(a.name) + (prefetch ? ", persistent" : ", chunks"));
            TestHttpServer server;
            server.serve(
                "/f",
                HttpAnswer::bytes(a.body).withStatus(206).ignoringRange().header("Content-Range", a.contentRange));
            vezl::test::EngineLogCapture logs;
            auto cfg = config(server.url("/f"));
            cfg.prefetchEnabled = prefetch;
            AVIOReader reader(cfg);
            reader.open();
            const auto got = readToEnd(reader);
            EXPECT_EQ(got.bytes.size(), 0u);
            EXPECT_LT(got.last, 0);
            EXPECT_NE(got.last, AVERROR_EOF);
            const auto said = logs.matching(std::string("[AVIOReader] ") + a.said);
            if (said.empty()) {
                ADD_FAILURE() << "the refusal is not said";
                continue;
            }
            EXPECT_NE(said[0].find("; rejecting"), std::string::npos) << said[0];
        }
    }
}

TEST(AVIOReader, ASizeThatChangesBetweenAnswersIsSaid)
{
    // The first connection is cut; the answers that follow name a larger total.
    const int64_t size = 3 * MiB;
    const auto before = vezl::test::randomFile(size, 27);
    const auto after = vezl::test::randomFile(size + 1000, 27);
    TestHttpServer server;
    server.enqueue("/f", HttpAnswer::fromFile(before.path).cutAfter(MiB));
    server.serve("/f", HttpAnswer::fromFile(after.path));
    vezl::test::EngineLogCapture logs;
    AVIOReader reader(config(server.url("/f")));
    reader.open();
    const auto got = readToEnd(reader);
    EXPECT_GE(got.bytes.size(), std::size_t(size));
    EXPECT_TRUE(sameBytes(got.bytes, vezl::test::randomBytes(0, got.bytes.size(), 27)));
    EXPECT_EQ(got.last, AVERROR_EOF);
    EXPECT_EQ(logs.matching("[AVIOReader] source size changed between answers: 3145728 -> 3146728").size(), 1u);
}

TEST(AVIOReader, SizedSourceThatTurnsForbiddenMidPlayGivesUpWithTheStatus)
{
    const auto file = vezl::test::randomFile(24 * MiB, 14);
    TestHttpServer server;
    server.enqueue("/f", HttpAnswer::fromFile(file.path).cutAfter(3 * MiB));
    server.serve("/f", HttpAnswer::status(403, "expired"));
    std::vector<ReaderNetworkPhase> phases;
    auto cfg = recordingPhases(server.url("/f"), phases);
    AVIOReader reader(cfg);
    reader.open();
    const auto got = readToEnd(reader);
    EXPECT_TRUE(sameBytes(got.bytes, vezl::test::randomBytes(0, 3 * MiB, 14)));
    EXPECT_EQ(got.last, AVERROR_HTTP_FORBIDDEN);
    // The first reconnect followed 3 MiB of data; 12 unproductive ones follow; the 13th gives up.
    EXPECT_EQ(server.requests("/f").size(), 1u + 1u + 12u);
    EXPECT_EQ(phases, (std::vector<ReaderNetworkPhase>{ReaderNetworkPhase::reconnecting, ReaderNetworkPhase::flowing}));
    EXPECT_TRUE(reader.lastUnplannedReconnectAt());
}

TEST(AVIOReader, DeadOrSilentServersEndInAnErrorNotAHang)
{
    // Nothing listens on the port any more.
    std::string deadUrl;
    {
        TestHttpServer gone;
        deadUrl = gone.url("/f");
    }
    // A server that accepts and never answers.
    TestHttpServer silent;
    auto gate = std::make_shared<HttpGate>();
    silent.serve("/f", HttpAnswer::bytes("x").stallBeforeHead(gate));

    for (const auto& url : {deadUrl, silent.url("/f")}) {
        SCOPED_TRACE(url);
        auto cfg = config(url);
        cfg.timings.openWait = 300ms;
        cfg.chunkRequestTimeout = 0.3;
        AVIOReader reader(cfg);
        const auto start = std::chrono::steady_clock::now();
        reader.open();
        std::vector<uint8_t> buf(4096);
        const int n = reader.read(buf.data(), 4096);
        EXPECT_LT(n, 0);
        EXPECT_NE(n, AVERROR_EOF) << "a failure must not look like the end of the media";
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    }
    gate->open();
}

TEST(AVIOReader, LiveSourcesGiveUpWithEIO)
{
    struct Case {
        const char* name;
        std::function<void(TestHttpServer&)> script;
        std::string expectedLine;
    };
    const std::vector<Case> cases = {
        {"404 from the first request", [](TestHttpServer& s) { s.serve("/live", HttpAnswer::status(404)); },
         "[AVIOReader] Persistent reconnect exhausted at offset 0 status=404 (2 unproductive) [live source lost]"},
        {"goes silent after data",
         [](TestHttpServer& s) {
             // Some data, then silence; later connections are never answered.
             s.enqueue("/live", HttpAnswer::bytes(vezl::test::randomBytes(0, MiB, 2)).unsized().stallAfter(4096, 30s));
             s.serve("/live", HttpAnswer::bytes("late").stallBeforeHead(30s));
         },
         "[AVIOReader] Persistent stall gave up at offset "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer server;
        c.script(server);
        vezl::test::EngineLogCapture logs;
        auto cfg = config(server.url("/live"));
        cfg.isLive = true;
        cfg.timings.stallWait = 100ms;
        AVIOReader reader(cfg);
        reader.open();
        EXPECT_EQ(reader.seek(0, 0x10000), -1) << "a live source has no size";
        const auto got = readToEnd(reader);
        EXPECT_EQ(got.last, AVERROR(EIO));
        EXPECT_FALSE(logs.matching(c.expectedLine).empty());
    }
}

TEST(AVIOReader, MarkClosedFromAnotherThreadUnblocksAReadWithin200ms)
{
    const auto file = vezl::test::randomFile(8 * MiB, 15);
    struct Case {
        const char* name;
        bool prefetch;
        HttpAnswer answer;
    };
    auto gate = std::make_shared<HttpGate>();
    const std::vector<Case> cases = {
        {"persistent stall wait", true, HttpAnswer::fromFile(file.path).stallAfter(MiB, gate)},
        {"chunk request", false, HttpAnswer::fromFile(file.path)},
        {"streaming wait", true, HttpAnswer::fromFile(file.path).chunked().refusingHead().stallAfter(MiB, gate)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer server;
        server.serve("/f", c.answer);
        auto cfg = config(server.url("/f"));
        cfg.prefetchEnabled = c.prefetch;
        cfg.chunkSize = MiB;
        cfg.timings.stallWait = 60s;
        cfg.timings.streamingDataWait = 60s;
        AVIOReader reader(cfg);
        reader.open();
        // The chunk case stalls on the second chunk's answer.
        if (!c.prefetch) server.serve("/f", HttpAnswer::fromFile(file.path).stallBeforeHead(gate));
        ASSERT_EQ(readExactly(reader, MiB).size(), std::size_t(MiB));
        auto blocked = std::async(std::launch::async, [&] {
            std::vector<uint8_t> buf(65536);
            return reader.read(buf.data(), 65536);
        });
        EXPECT_EQ(blocked.wait_for(300ms), std::future_status::timeout) << "the read should be waiting";
        const auto start = std::chrono::steady_clock::now();
        reader.markClosed();
        ASSERT_EQ(blocked.wait_for(2s), std::future_status::ready);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms);
        EXPECT_EQ(blocked.get(), -1);
        reader.close();
        reader.close();
    }
    gate->open();
}

TEST(AVIOReader, ReadDeadlineEndsAWaitingReadAndSaysSo)
{
    const auto file = vezl::test::randomFile(8 * MiB, 16);
    TestHttpServer server;
    auto gate = std::make_shared<HttpGate>();
    server.serve("/f", HttpAnswer::fromFile(file.path).stallAfter(MiB, gate));
    auto cfg = config(server.url("/f"));
    cfg.timings.stallWait = 60s;
    AVIOReader reader(cfg);
    reader.open();
    readExactly(reader, MiB);
    reader.setReadDeadline(std::chrono::steady_clock::now() + 150ms);
    const auto start = std::chrono::steady_clock::now();
    std::vector<uint8_t> buf(4096);
    EXPECT_EQ(reader.read(buf.data(), 4096), -1);
    EXPECT_TRUE(reader.readDeadlineFired());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    reader.setReadDeadline(std::nullopt);
    EXPECT_FALSE(reader.readDeadlineFired());
    gate->open();
    EXPECT_EQ(reader.read(buf.data(), 4096), 4096);
    EXPECT_TRUE(sameBytes(std::string(buf.begin(), buf.end()), vezl::test::randomBytes(MiB, 4096, 16)));
}

// ---- the other modes ----------------------------------------------------------------------

TEST(AVIOReader, StreamingModeServesASourceWithoutSize)
{
    const auto file = vezl::test::randomFile(6 * MiB, 17);
    TestHttpServer server;
    server.serve("/f", HttpAnswer::fromFile(file.path).chunked().hidingTotal().refusingHead());
    AVIOReader reader(config(server.url("/f")));
    reader.open();
    EXPECT_EQ(reader.fileSize(), -1);
    EXPECT_EQ(reader.seek(0, 2), -1);
    EXPECT_TRUE(sameBytes(readExactly(reader, 3 * MiB), vezl::test::randomBytes(0, 3 * MiB, 17)));
    // 1 MiB stays behind the position; further back is gone.
    EXPECT_EQ(reader.seek(2 * MiB + 5, 0), 2 * MiB + 5);
    EXPECT_TRUE(sameBytes(readExactly(reader, 10), vezl::test::randomBytes(2 * MiB + 5, 10, 17)));
    EXPECT_EQ(reader.seek(MiB, 0), -1);
    EXPECT_EQ(reader.seek(3 * MiB, 0), 3 * MiB);
    const auto rest = readToEnd(reader);
    EXPECT_TRUE(sameBytes(rest.bytes, vezl::test::randomBytes(3 * MiB, 3 * MiB, 17)));
    EXPECT_EQ(rest.last, AVERROR_EOF);
    std::vector<std::string> methods;
    for (const auto& r : server.requests("/f")) methods.push_back(r.method + " " + r.header("Range").value_or("-"));
    EXPECT_EQ(methods, (std::vector<std::string>{"GET bytes=0-", "GET bytes=0-", "HEAD -", "GET -"}));
}

TEST(AVIOReader, StreamingModeServesAForwardSeekFarBeyondWhatItBuffers)
{
    // The download holds back once 64 MiB wait unread; a read that waits far ahead of them
    // must let it go on, or it waits for bytes that never come.
    const auto file = vezl::test::randomFile(100 * MiB, 3);
    TestHttpServer server;
    server.serve("/f", HttpAnswer::fromFile(file.path).chunked().hidingTotal().refusingHead());
    AVIOReader reader(config(server.url("/f")));
    reader.open();
    ASSERT_EQ(reader.fileSize(), -1);
    EXPECT_TRUE(sameBytes(readExactly(reader, MiB), vezl::test::randomBytes(0, MiB, 3)));
    const int64_t target = 90 * MiB + 3;
    ASSERT_EQ(reader.seek(target, 0), target);
    EXPECT_TRUE(sameBytes(readExactly(reader, MiB), vezl::test::randomBytes(uint64_t(target), MiB, 3)));
    // What the far read skipped is gone, as anything more than 1 MiB behind the position is.
    EXPECT_EQ(reader.seek(80 * MiB, 0), -1);
    const auto rest = readToEnd(reader);
    EXPECT_EQ(rest.bytes.size(), file.size - uint64_t(target) - MiB);
    EXPECT_EQ(rest.last, AVERROR_EOF);
}

// A source without a size read as live (the load found no length in it either): its streaming
// download is reconnected when it ends or falls silent, with a plain GET (a live server starts
// it at its edge), and given up by the live road's rules with AVERROR(EIO). The probes of the
// open are answered like the stream; HEAD is refused.
TEST(AVIOReader, ASourceReadAsLiveReconnectsItsStreamAndGivesUpWithEIO)
{
    struct Case {
        const char* name;
        std::function<HttpAnswer(int answer)> answer; // the n-th plain GET (0: the open's download)
        std::size_t pieces;                           // 1 MiB pieces delivered in all
        int last;                                     // what the reads end with
        const char* line;                             // the log line that says so
        std::size_t plainGets;                        // plain GETs the reader makes in all
        bool stallWait; // the first piece falls silent instead of ending: the stall wait reconnects it
    };
    const auto piece = [](int n) { return vezl::test::randomBytes(std::uint64_t(n) * MiB, MiB, 31); };
    const std::vector<Case> cases = {
        // The connection drops twice; the second time the server is gone (404 from then on).
        {"dropsThenGone",
         [&](int n) { return n < 2 ? HttpAnswer::bytes(piece(n)).unsized() : HttpAnswer::status(404); }, 2,
         AVERROR(EIO), "[AVIOReader] Live stream reconnect exhausted at offset 2097152 after its end status=404",
         2 + 13, false},
        // The server falls silent mid-piece, then answers at its edge, then nothing listens.
        {"fallsSilentThenGone",
         [&](int n) {
             if (n == 0) return HttpAnswer::bytes(piece(0) + piece(1)).unsized().stallAfter(MiB, 60s);
             if (n == 1) return HttpAnswer::bytes(piece(1)).unsized();
             return HttpAnswer::status(503);
         },
         2, AVERROR(EIO), "[AVIOReader] Live stream reconnect exhausted at offset 2097152 after its end status=503",
         2 + 7, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer server;
        std::atomic<int> plainGets{0};
        server.handle("/live/1.ts", [&](const vezl::test::HttpRequestRecord& request) {
            if (request.method == "HEAD") return HttpAnswer::status(405);
            // The open's optimistic request and its Range probe find no size either.
            if (request.header("Range")) return HttpAnswer::bytes(piece(0)).unsized().ignoringRange();
            return c.answer(plainGets++);
        });
        vezl::test::EngineLogCapture logs;
        std::vector<ReaderNetworkPhase> phases;
        auto cfg = recordingPhases(server.url("/live/1.ts"), phases);
        AVIOReader reader(cfg);
        reader.open();
        ASSERT_EQ(reader.fileSize(), -1);
        reader.readStreamAsLive();
        const auto got = readToEnd(reader);
        std::string expected;
        for (std::size_t i = 0; i < c.pieces; ++i) expected += piece(int(i));
        EXPECT_TRUE(sameBytes(got.bytes, expected));
        EXPECT_EQ(got.last, c.last);
        EXPECT_FALSE(logs.matching(c.line).empty());
        const std::string firstReconnect =
            std::string("[AVIOReader] Live stream ") + (c.stallWait ? "stalled" : "ended") + " at offset 1048576";
        EXPECT_FALSE(logs.matching(firstReconnect).empty()) << firstReconnect;
        EXPECT_EQ(std::size_t(plainGets.load()), c.plainGets);
        EXPECT_EQ(phases.front(), ReaderNetworkPhase::reconnecting);
        EXPECT_EQ(phases.back(), ReaderNetworkPhase::flowing);
        EXPECT_TRUE(reader.lastUnplannedReconnectAt());
        std::vector<uint8_t> buf(4096);
        EXPECT_EQ(reader.read(buf.data(), 4096), AVERROR(EIO)) << "given up for good";
    }
}

// A live source brings its bytes at its own pace: a read hands over what has come at once
// instead of waiting for its whole size (FFmpeg asks for its 256 KiB buffer, a quarter of a
// minute of radio), on the live road and on the streaming download alike.
TEST(AVIOReader, AReadOfALiveSourceHandsOverWhatHasComeAtOnce)
{
    const std::string bytes = vezl::test::randomBytes(0, 40000, 33);
    for (const bool configuredLive : {true, false}) {
        SCOPED_TRACE(configuredLive ? "built live" : "without a size");
        TestHttpServer server;
        auto gate = std::make_shared<HttpGate>();
        server.serve("/live", HttpAnswer::bytes(bytes).unsized().ignoringRange().refusingHead().stallAfter(20000, gate));
        auto cfg = config(server.url("/live"));
        cfg.isLive = configuredLive;
        cfg.timings.stallWait = 10s;
        cfg.timings.streamingDataWait = 10s;
        AVIOReader reader(cfg);
        reader.open();
        if (!configuredLive) reader.readStreamAsLive();
        std::vector<uint8_t> buf(AVIOReader::kBufferSize);
        const auto start = std::chrono::steady_clock::now();
        const int n = reader.read(buf.data(), AVIOReader::kBufferSize);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
        ASSERT_GT(n, 0);
        EXPECT_LE(n, 20000);
        EXPECT_TRUE(sameBytes(std::string(buf.begin(), buf.begin() + n), bytes.substr(0, std::size_t(n))));
        gate->open();
        reader.markClosed();
    }
}

// A file served without its size (nor ranges) that the load took for live is read once: the
// reconnect at its end brings its first bytes again, which ends it as the end of the file, not
// as a failure and not as more of it.
TEST(AVIOReader, AFileReadAsLiveEndsWhenTheReconnectBringsItsStartAgain)
{
    for (const std::size_t size : {std::size_t(3 * MiB), std::size_t(20000)}) {
        SCOPED_TRACE(size);
        const std::string file = vezl::test::randomBytes(0, size, 32);
        TestHttpServer server;
        server.serve("/f.ts", HttpAnswer::bytes(file).unsized().ignoringRange().refusingHead());
        AVIOReader reader(config(server.url("/f.ts")));
        reader.open();
        ASSERT_EQ(reader.fileSize(), -1);
        reader.readStreamAsLive();
        const auto got = readToEnd(reader);
        EXPECT_TRUE(sameBytes(got.bytes, file));
        EXPECT_EQ(got.last, AVERROR_EOF);
        std::size_t plain = 0;
        for (const auto& r : server.requests("/f.ts")) plain += r.method == "GET" && !r.header("Range");
        EXPECT_EQ(plain, 2u) << "the download, and the one reconnect that finds the file's start";
    }
}

// A file a server makes afresh for each request (an on-the-fly transcode, re-muxed here for each
// request): its reconnect at the end brings a new header, bytes that differ from near the start,
// and a clock back where the first answer's began. It ends there, once, as soon as the new
// answer's first timestamp is in (the server holds the rest of it): nothing of it is handed on.
TEST(AVIOReader, AFileMadeAfreshForEachRequestEndsWhereTheReconnectStartsItOver)
{
    struct Case {
        const char* name;
        const char* fixture;
        const char* format;
    };
    const std::vector<Case> cases = {
        {"matroska", "h264-aac.mkv", "matroska"},
        {"transport stream", "h264-aac.ts", "mpegts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fixture = vezl::test::mediaFixture(c.fixture);
        TestHttpServer server;
        std::mutex mutex;
        std::vector<std::string> plainAnswers;
        std::atomic<int> made{0};
        auto gate = std::make_shared<HttpGate>();
        server.handle("/transcode", [&](const vezl::test::HttpRequestRecord& request) {
            if (request.method == "HEAD") return HttpAnswer::status(405);
            const std::string body = vezl::test::remuxedAsPipe(fixture, c.format, "answer " + std::to_string(made++));
            if (request.header("Range")) return HttpAnswer::bytes(body).unsized().ignoringRange();
            std::lock_guard guard(mutex);
            plainAnswers.push_back(body);
            auto answer = HttpAnswer::bytes(body).unsized();
            // Later answers are held at their middle: the judgement comes before.
            if (plainAnswers.size() > 1) answer.stallAfter(body.size() / 2, gate);
            return answer;
        });
        vezl::test::EngineLogCapture logs;
        AVIOReader reader(config(server.url("/transcode")));
        reader.open();
        ASSERT_EQ(reader.fileSize(), -1);
        reader.readStreamAsLive();
        const std::size_t size = vezl::test::remuxedAsPipe(fixture, c.format, "size").size();
        const auto got = readToEnd(reader, 4 * size); // bounded: a fault reads it again and again
        gate->open();
        std::lock_guard guard(mutex);
        ASSERT_GE(plainAnswers.size(), 2u);
        const auto& [first, second] = std::tie(plainAnswers[0], plainAnswers[1]);
        ASSERT_LT(std::mismatch(first.begin(), first.end(), second.begin()).first - first.begin(), 1024)
            << "the answers differ from near their start";
        EXPECT_TRUE(sameBytes(got.bytes, first)) << "read once";
        EXPECT_EQ(got.last, AVERROR_EOF);
        EXPECT_EQ(plainAnswers.size(), 2u) << "the download, and the reconnect that starts it over";
        EXPECT_FALSE(
            logs.matching("[AVIOReader] the source answered the reconnect with a new header, its clock back at its "
                          "start: a file without a size, read to its end at offset " +
                          std::to_string(first.size()))
                .empty());
    }
}

// A live channel's next answer goes on near where the last one left, though it starts with a
// header of its own (a live WebM server sends each listener the header, then its current
// clusters): the reader reconnects and hands on both answers, until the server is gone.
TEST(AVIOReader, ALiveChannelWhoseNextAnswerGoesOnIsReconnected)
{
    const std::string webm =
        vezl::test::remuxedAsPipe(vezl::test::mediaFixture("storm-h264-aac.mkv"), "matroska", "channel");
    const auto clusters = vezl::test::matroskaClusterStarts(webm);
    ASSERT_GT(clusters.size(), 6u);
    const auto [tsBefore, tsAfter] =
        vezl::test::splitTransportStream(vezl::test::fileContents(vezl::test::mediaFixture("h264-aac-10s.ts")), 0.5);
    struct Case {
        const char* name;
        std::string first;
        std::string second;
        int gone; // answers 503 between the two: the server is away for the back-offs
    };
    const std::string afterStall = vezl::test::fileContents(vezl::test::mediaFixture("h264-aac-live-after-stall.ts"));
    const std::vector<Case> cases = {
        {"transport stream after a stall", vezl::test::fileContents(vezl::test::mediaFixture("h264-aac-live-before-stall.ts")),
         afterStall, 0},
        {"transport stream cut mid-way", tsBefore, tsAfter, 0},
        {"webm, the header then later clusters", webm.substr(0, clusters[6]), vezl::test::matroskaFromCluster(webm, 6), 0},
        {"server away, then back", tsBefore, tsAfter, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer server;
        std::atomic<int> plainGets{0};
        server.handle("/live/3.ts", [&](const vezl::test::HttpRequestRecord& request) {
            if (request.method == "HEAD") return HttpAnswer::status(405);
            if (request.header("Range")) return HttpAnswer::bytes(c.first).unsized().ignoringRange();
            const int n = plainGets++;
            if (n == 0) return HttpAnswer::bytes(c.first).unsized();
            if (n <= c.gone) return HttpAnswer::status(503);
            if (n == c.gone + 1) return HttpAnswer::bytes(c.second).unsized();
            return HttpAnswer::status(404);
        });
        vezl::test::EngineLogCapture logs;
        AVIOReader reader(config(server.url("/live/3.ts")));
        reader.open();
        reader.readStreamAsLive();
        const auto got = readToEnd(reader, 4 * (c.first.size() + c.second.size()));
        EXPECT_TRUE(sameBytes(got.bytes, c.first + c.second));
        EXPECT_EQ(got.last, AVERROR(EIO)) << "given up once the server is gone";
        EXPECT_TRUE(logs.matching("[AVIOReader] the source answered the reconnect").empty());
    }
}

// A reconnect at 32 kbit/s hands its bytes on as soon as they show that the source goes on,
// rather than after holding its first 64 KiB (16 s at that rate): the server holds the answer
// after its first second (4000 bytes), and a read gets them meanwhile. Raw radio shows it at its
// first differing byte, a transport stream at its first timestamp.
TEST(AVIOReader, AReconnectHandsItsBytesOnAsSoonAsTheyShowTheSourceGoesOn)
{
    const auto fixture = [](const char* name) { return vezl::test::fileContents(vezl::test::mediaFixture(name)); };
    const std::string aac = fixture("adts.aac");
    const auto [radioBefore, radioAfter] = vezl::test::splitTransportStream(fixture("aac-radio-60s.ts"), 0.5);
    struct Case {
        const char* name;
        std::string first;
        std::string second;
    };
    const std::vector<Case> cases = {
        {"raw AAC radio", aac.substr(0, aac.size() / 2), aac.substr(aac.size() / 2)},
        {"radio in a transport stream", radioBefore, radioAfter},
        {"channel in a transport stream", fixture("h264-aac-live-before-stall.ts"), fixture("h264-aac-live-after-stall.ts")},
    };
    constexpr std::size_t kOneSecond = 4000; // bytes at 32 kbit/s
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer server;
        auto gate = std::make_shared<HttpGate>();
        std::atomic<int> plainGets{0};
        server.handle("/radio", [&](const vezl::test::HttpRequestRecord& request) {
            if (request.method == "HEAD") return HttpAnswer::status(405);
            if (request.header("Range")) return HttpAnswer::bytes(c.first).unsized().ignoringRange();
            switch (plainGets++) {
            case 0: return HttpAnswer::bytes(c.first).unsized();
            case 1: return HttpAnswer::bytes(c.second).unsized().throttled(kOneSecond).stallAfter(kOneSecond, gate);
            default: return HttpAnswer::status(404);
            }
        });
        AVIOReader reader(config(server.url("/radio")));
        reader.open();
        reader.readStreamAsLive();
        ASSERT_TRUE(sameBytes(readExactly(reader, int64_t(c.first.size())), c.first));
        std::vector<uint8_t> buf(65536);
        // The server sends no more than its first second until the gate opens.
        const int n = reader.read(buf.data(), int(buf.size()));
        ASSERT_GT(n, 0);
        EXPECT_LE(n, int(kOneSecond));
        EXPECT_TRUE(sameBytes(std::string(buf.begin(), buf.begin() + n), c.second.substr(0, std::size_t(n))));
        gate->open();
        reader.markClosed();
    }
}

TEST(AVIOReader, ChunkModeFetchesChunksAndFallsBackToTheSourceWhenTheSignedURLExpires)
{
    const auto file = vezl::test::randomFile(10 * MiB, 18);
    TestHttpServer server;
    server.serve("/f", HttpAnswer::redirect(302, "/signed"));
    server.serve("/signed", HttpAnswer::fromFile(file.path));
    vezl::test::EngineLogCapture logs;
    vezl::test::EngineSinkCapture sink;
    auto cfg = config(server.url("/f"));
    cfg.prefetchEnabled = false;
    cfg.chunkSize = 4 * MiB;
    AVIOReader reader(cfg);
    reader.open();
    EXPECT_EQ(reader.fileSize(), 10 * MiB);
    EXPECT_EQ(reader.resolvedURL(), server.url("/signed"));

    // The last chunk asks for the last MiB only.
    server.clearRequests();
    ASSERT_EQ(reader.seek(9 * MiB, 0), 9 * MiB);
    EXPECT_TRUE(sameBytes(readExactly(reader, MiB), vezl::test::randomBytes(9 * MiB, MiB, 18)));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/signed");
    EXPECT_EQ(server.requests()[0].header("Range"), "bytes=9437184-10485759");
    std::vector<uint8_t> buf(10);
    EXPECT_EQ(reader.read(buf.data(), 10), AVERROR_EOF);

    // The signed URL expires: forgotten, and the read goes back to the source.
    server.clearRequests();
    server.enqueue("/signed", HttpAnswer::status(403));
    ASSERT_EQ(reader.seek(0, 0), 0);
    const auto got = readToEnd(reader);
    EXPECT_EQ(vezl::test::sha256Hex(got.bytes), file.sha256);
    std::vector<std::string> paths;
    for (const auto& r : server.requests()) paths.push_back(r.path);
    EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.begin() + 3),
              (std::vector<std::string>{"/signed", "/f", "/signed"}));
    const std::string line = "[AVIOReader] chunk fetch got HTTP 403 at offset 0 (cached URL, will retry source)";
    EXPECT_EQ(sink.written(line), (std::vector<brisen::EngineLog::Level>{brisen::EngineLog::Level::verbose}))
        << "logged once, at verbose level";
    EXPECT_FALSE(logs.has(line)) << "a verbose line never reaches the handler";
}

TEST(AVIOReader, BoundedFirstFetchReconnectsUnboundedAndReportsThePhase)
{
    const auto file = vezl::test::randomFile(20 * MiB, 19);
    TestHttpServer server;
    server.serve("/f", HttpAnswer::fromFile(file.path));
    vezl::test::EngineLogCapture logs;
    std::vector<ReaderNetworkPhase> phases;
    auto cfg = recordingPhases(server.url("/f"), phases);
    cfg.boundedInitialFetch = 8 * MiB;
    AVIOReader reader(cfg);
    reader.open();
    const auto got = readToEnd(reader);
    EXPECT_EQ(vezl::test::sha256Hex(got.bytes), file.sha256);
    std::vector<std::string> ranges;
    for (const auto& r : server.requests("/f")) ranges.push_back(r.header("Range").value_or(""));
    EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=0-8388607", "bytes=8388608-"}));
    EXPECT_EQ(phases, (std::vector<ReaderNetworkPhase>{ReaderNetworkPhase::reconnecting, ReaderNetworkPhase::flowing}));
    EXPECT_EQ(logs.matching("[AVIOReader] Persistent conn ended at offset 8388608 status=206, reconnecting (streak=0 "
                            "retryAfter=0.0s)")
                  .size(),
              1u);
}

TEST(AVIOReader, ThrottleAndBackPressureBoundDeliveryAndMemory)
{
    const auto file = vezl::test::randomFile(48 * MiB, 20);
    TestHttpServer server;
    server.serve("/f", HttpAnswer::fromFile(file.path));
    auto cfg = config(server.url("/f"));
    cfg.throttleKbps = 8000; // 1,000,000 bytes per second
    AVIOReader reader(cfg);
    reader.open();
    const auto start = std::chrono::steady_clock::now();
    readExactly(reader, 500000);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 450ms);
    // With nobody reading, the connection stops a little beyond 16 MiB ahead.
    for (int i = 0; i < 500 && reader.cumulativeBytesFetched() < 16 * MiB; ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(300ms);
    const auto fetched = reader.cumulativeBytesFetched();
    EXPECT_LE(fetched, 500000 + 16 * MiB + 2 * MiB);
    EXPECT_GE(fetched, 16 * MiB);
}

TEST(AVIOReader, EveryReaderTakesTheProcessWideThrottleWhenBuilt)
{
    const auto file = vezl::test::randomFile(8 * MiB, 20);
    TestHttpServer server;
    server.serve("/f", HttpAnswer::fromFile(file.path));
    struct Reset {
        ~Reset() { AVIOReader::setSourceThrottleKbpsForTesting(0); }
    } reset;
    AVIOReader::setSourceThrottleKbpsForTesting(-5);
    EXPECT_EQ(AVIOReader::sourceThrottleKbpsForTesting(), 0);

    AVIOReader::setSourceThrottleKbpsForTesting(8000); // 1,000,000 bytes per second
    AVIOReader paced(AVIOReader::sidecarConfig(server.url("/f"), {}));
    AVIOReader::setSourceThrottleKbpsForTesting(0);
    AVIOReader free(config(server.url("/f")));
    // A later change reaches neither reader.
    AVIOReader::setSourceThrottleKbpsForTesting(8000);
    paced.open();
    free.open();

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(readExactly(paced, 500000).size(), 500000u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 450ms);
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(readExactly(free, 4 * MiB).size(), std::size_t(4 * MiB));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "paced, 4 MiB would take 4 s";
}

TEST(AVIOReader, NamesEveryThreadItStarts)
{
    auto threadNames = [] {
        std::vector<std::string> names;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            names.push_back(name);
        }
        return names;
    };
    auto has = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    const auto file = vezl::test::randomFile(8 * MiB, 15);
    auto gate = std::make_shared<HttpGate>();
    TestHttpServer server;
    // No size anywhere: a connection, then probes, then the streaming download, held open.
    server.serve("/f", HttpAnswer::fromFile(file.path).chunked().hidingTotal().refusingHead().stallAfter(MiB, gate));
    AVIOReader reader(config(server.url("/f")));
    reader.open();
    const auto streaming = threadNames();
    EXPECT_TRUE(has(streaming, "avio.stream"));
    EXPECT_TRUE(has(streaming, "avio.requests"));
    gate->open();
    reader.close();

    auto held = std::make_shared<HttpGate>();
    TestHttpServer sized;
    sized.serve("/f", HttpAnswer::fromFile(file.path).stallAfter(MiB, held));
    AVIOReader persistent(config(sized.url("/f")));
    persistent.open();
    EXPECT_TRUE(has(threadNames(), "avio.conn"));
    held->open();
}

TEST(AVIOReader, FFmpegDemuxesAnMP4ThroughTheReader)
{
    const auto path = vezl::test::mediaFixture("h264-aac.mp4"); // moov at the end: a far seek and back
    TestHttpServer server;
    server.serve("/m.mp4", HttpAnswer::fromFile(path));
    AVIOReader reader(config(server.url("/m.mp4")));
    reader.open();
    AVFormatContext* remote = avformat_alloc_context();
    remote->pb = reader.context();
    remote->flags |= AVFMT_FLAG_CUSTOM_IO;
    ASSERT_EQ(avformat_open_input(&remote, nullptr, nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(remote, nullptr), 0);
    AVFormatContext* local = nullptr;
    ASSERT_EQ(avformat_open_input(&local, path.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(local, nullptr), 0);
    EXPECT_EQ(remote->nb_streams, local->nb_streams);
    EXPECT_EQ(vezl::test::countPackets(remote), vezl::test::countPackets(local));
    avformat_close_input(&remote);
    avformat_close_input(&local);
    reader.markClosed();
    reader.close();
}
