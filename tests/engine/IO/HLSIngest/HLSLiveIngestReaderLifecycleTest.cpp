/*
 * Tests the reader's lifecycle outside normal playback: refused reads and seeks, close before the
 * first read, close or cancel waking a blocked read or a hanging request, the limit on the
 * format-hint wait, and a Demuxer closed from another thread. Blocking reads run on their own
 * thread through readOnThread. slowTimings pushes every time-out and poll to 120 s, so finishing
 * within kPrompt can only come from a prompt wake-up. HttpGate holds a served answer until the
 * test opens it.
 */
#include "engine/Demuxer/Demuxer.h"
#include "engine/IO/HLSIngest/HLSLiveIngestReader.h"
#include "tests/engine/IO/HLSIngest/LiveHlsTestKit.h"
#include "tests/support/EngineLogCapture.h"

#include <gtest/gtest.h>

#include <future>

using namespace brisen;
using namespace vezl::test;
using namespace vezl::test::hls;

namespace {

// A read that a prompt wake-up ends well within this; a wake-up that waited for a request
// time-out or a poll (set far above it) would not.
constexpr auto kPrompt = 5s;

// Reads until read returns zero or less and returns that final value; the lambda holds a copy of
// the shared_ptr, so the reader lives as long as the thread.
std::future<int32_t> readOnThread(const std::shared_ptr<HLSLiveIngestReader>& reader)
{
    // std::launch::async forces a separate thread, so the read can block while the test calls
    // close or cancel.
    return std::async(std::launch::async, [reader] {
        std::uint8_t buffer[4096];
        int32_t n = 0;
        while ((n = reader->read(buffer, sizeof buffer)) > 0) {
        }
        return n;
    });
}

HLSIngestTimings slowTimings()
{
    HLSIngestTimings timings;
    timings.requestIdleTimeout = 120s;
    timings.requestTotalTimeout = 120s;
    timings.pollMin = 120s;
    timings.pollMax = 120s;
    return timings;
}

} // namespace

TEST(HLSLiveIngestReader, RefusesBadReadsAndEverySeekWithoutStarting)
{
    TestHttpServer server;
    auto reader = HLSLiveIngestReader::make(server.url("/live.m3u8"));
    std::uint8_t byte = 0;
    EXPECT_EQ(reader->read(nullptr, 16), -1);
    EXPECT_EQ(reader->read(&byte, 0), -1);
    // kSeekSize is refused as well, so a demuxer cannot learn a size for a live stream.
    for (const int32_t whence : {IOReader::kSeekSet, IOReader::kSeekCur, IOReader::kSeekEnd, IOReader::kSeekSize})
        EXPECT_EQ(reader->seek(0, whence), -1) << whence;
    EXPECT_EQ(reader->makeIndependentReader(), nullptr);
    // No request at all within 100 ms shows that these calls do not start fetching.
    EXPECT_FALSE(server.waitForRequests("", 1, 100ms));
    reader->close();
}

TEST(HLSLiveIngestReader, ClosedBeforeItsFirstReadFetchesNothingAndAnswersAtOnce)
{
    TestHttpServer server;
    auto reader = HLSLiveIngestReader::make(server.url("/live.m3u8"));
    reader->close();
    // A second close must be harmless.
    reader->close();
    std::uint8_t byte = 0;
    EXPECT_EQ(reader->read(&byte, 1), -1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(reader->resolveSegmentFormatHint(), std::nullopt); // the wait is 30 s
    EXPECT_LT(std::chrono::steady_clock::now() - start, kPrompt);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(waitForRelease(std::move(reader)));
}

TEST(HLSLiveIngestReader, CloseWakesABlockedReadAndAHangingRequestAtOnceAndReportsNothing)
{
    EngineLogCapture log;
    TestHttpServer server;
    auto gate = std::make_shared<HttpGate>();
    server.serve("/live.m3u8", HttpAnswer::bytes("#EXTM3U").stallBeforeHead(gate));
    auto reader = HLSLiveIngestReader::make(server.url("/live.m3u8"), {slowTimings(), nullptr, {}});
    auto read = readOnThread(reader);
    // Closes only once the playlist request is in flight and held by the gate.
    ASSERT_TRUE(server.waitForRequests("/live.m3u8", 1));

    reader->close();

    ASSERT_EQ(read.wait_for(kPrompt), std::future_status::ready);
    EXPECT_EQ(read.get(), -1);
    // Closing is not a failure, so it sets no terminal error and logs no terminal line.
    EXPECT_EQ(reader->terminalError(), std::nullopt);
    EXPECT_TRUE(waitForRelease(std::move(reader), kPrompt));
    EXPECT_TRUE(log.matching("[HLSIngest] terminal").empty());
    // Releases the server's stalled answer so the server can shut down.
    gate->open();
}

TEST(HLSLiveIngestReader, CloseEndsALoopWaitingForTheNextRefresh)
{
    TestHttpServer server;
    auto clock = std::make_shared<SteppingIngestClock>(); // the server's; the reader waits for real
    LiveMediaPlaylist::Options options;
    options.freezeAfterSeconds = 0;
    options.endList = false;
    LiveMediaPlaylist live(server, clock, transportSegments("av"), options);
    auto reader = HLSLiveIngestReader::make(live.url(), {slowTimings(), nullptr, {}});
    auto read = readOnThread(reader);
    ASSERT_TRUE(server.waitForRequests(live.path(), 2)); // joined, then a refresh with nothing new
    // After the empty refresh, the read is still blocked on the 120 s poll.
    EXPECT_EQ(read.wait_for(50ms), std::future_status::timeout);

    reader->close();

    EXPECT_EQ(read.get(), -1);
    EXPECT_TRUE(waitForRelease(std::move(reader), kPrompt));
}

TEST(HLSLiveIngestReader, CancelFailsReadsAtOnceAndTheLoopEndsQuietlyAtItsNextWrite)
{
    EngineLogCapture log;
    TestHttpServer server;
    auto clock = std::make_shared<SteppingIngestClock>();
    LiveMediaPlaylist live(server, clock, transportSegments("av"));
    auto gate = std::make_shared<HttpGate>();
    const auto& first = live.segments()[2].bytes;
    // Segment 2, the first one joined, is held before its head until the gate opens.
    server.serve(live.segmentPath(2), HttpAnswer::bytes(std::string(first.begin(), first.end())).stallBeforeHead(gate));
    auto reader = HLSLiveIngestReader::make(live.url(), {slowTimings(), clock, {}});
    auto read = readOnThread(reader);
    ASSERT_TRUE(server.waitForRequests(live.segmentPath(2), 1));

    reader->cancel();

    ASSERT_EQ(read.wait_for(kPrompt), std::future_status::ready);
    EXPECT_EQ(read.get(), -1);
    auto settled = std::async(std::launch::async, [reader] { return reader->resolveSegmentFormatHint(); });
    // cancel fails the reads, but the hint still blocks, so the loop is still waiting on the held
    // segment.
    EXPECT_EQ(settled.wait_for(100ms), std::future_status::timeout); // the loop still runs
    gate->open();
    // The segment arrives, is classified, and its write is refused: the loop ends there.
    ASSERT_EQ(settled.wait_for(kPrompt), std::future_status::ready);
    EXPECT_EQ(settled.get(), "mpegts");
    EXPECT_EQ(reader->terminalError(), std::nullopt);
    // No request for segment 3 shows that the loop stopped at its refused write instead of
    // fetching on.
    EXPECT_TRUE(server.requests(live.segmentPath(3)).empty());
    EXPECT_TRUE(log.matching("[HLSIngest] terminal").empty());
    reader->close();
}

TEST(HLSLiveIngestReader, FormatHintWaitsForTheFirstSegmentWithinItsLimit)
{
    TestHttpServer server;
    auto clock = std::make_shared<SteppingIngestClock>();
    LiveMediaPlaylist live(server, clock, transportSegments("av"));
    auto gate = std::make_shared<HttpGate>();
    const auto& first = live.segments()[2].bytes;
    server.serve(live.segmentPath(2), HttpAnswer::bytes(std::string(first.begin(), first.end())).stallBeforeHead(gate));
    HLSIngestTimings timings;
    // The first segment is held by the gate, so the first hint query must run out this 300 ms
    // limit.
    timings.formatHintWait = 300ms;
    auto reader = HLSLiveIngestReader::make(live.url(), {timings, clock, {}});

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(reader->resolveSegmentFormatHint(), std::nullopt);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);

    gate->open();
    std::optional<std::string> hint;
    // Each query waits up to 300 ms, so 30 tries leave the released segment time to be classified.
    for (int i = 0; i < 30 && !hint; ++i) hint = reader->resolveSegmentFormatHint();
    EXPECT_EQ(hint, "mpegts");
    reader->close();
    EXPECT_TRUE(waitForRelease(std::move(reader)));
}

TEST(HLSLiveIngestReader, ADemuxerClosedFromAnotherThreadStopsReadingALiveStreamAtOnce)
{
    TestHttpServer server;
    auto clock = std::make_shared<SteppingIngestClock>(); // the server's; the reader waits for real
    LiveMediaPlaylist::Options options;
    options.freezeAfterSeconds = 0;
    options.endList = false;
    LiveMediaPlaylist live(server, clock, transportSegments("av"), options);
    auto reader = HLSLiveIngestReader::make(live.url(), {slowTimings(), nullptr, {}});
    Demuxer demuxer;
    auto reading = std::async(std::launch::async, [&] {
        int packets = 0;
        // An exception from open or readPacket ends the count just as the end of the stream would.
        try {
            demuxer.open(reader, "mpegts", DemuxerOpenProfile::standard(), true);
            while (demuxer.readPacket()) ++packets;
        } catch (const std::exception&) {
        }
        return packets;
    });
    // The three joined seconds are read; then the demuxer waits on a stream that does not grow.
    ASSERT_TRUE(server.waitForRequests(live.path(), 2));
    EXPECT_EQ(reading.wait_for(100ms), std::future_status::timeout);

    // Called from the test thread while the reading thread is blocked inside readPacket.
    demuxer.close();

    ASSERT_EQ(reading.wait_for(kPrompt), std::future_status::ready);
    EXPECT_EQ(reader->terminalError(), std::nullopt);
    reader->close();
    EXPECT_TRUE(waitForRelease(std::move(reader), kPrompt));
}
