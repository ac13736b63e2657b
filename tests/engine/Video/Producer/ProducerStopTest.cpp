// Stopping a run and the back-pressure park: a stop wakes a parked pump at once and writes no
// further segment; a run left behind after its session tore down (its reader wedged on a stalled
// server) only meets closed objects and frees every packet; a player that stops fetching while
// it wants to play wedges the run, a paused one never does.
#include "tests/engine/Video/Producer/ProducerTestSupport.h"

#include "tests/support/EngineLogCapture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

namespace vezl::test {
namespace {

using brisen::HLSSegmentProducer;
using Kind = HLSSegmentProducer::PumpExitKind;

bool hasStaging(const fs::path& dir)
{
    for (const auto& name : filesIn(dir))
        if (name.rfind("staging-", 0) == 0) return true;
    return false;
}

TEST(HLSSegmentProducerStop, StopWhileReaderIsWedgedLeavesNothingBehind)
{
    TempFolder dir;
    const auto file = mediaFixture("h264-aac-10s.ts");
    const auto size = fs::file_size(file);
    auto gate = std::make_shared<HttpGate>();
    TestHttpServer server;
    // Ranged chunks answer at once until the read reaches 60 % of the file; from there the
    // server holds the answer back until the gate opens (never, in this test).
    const auto body = std::make_shared<const std::string>(vezl::test::fileContents(file));
    server.handle("/live.ts", [body, gate, size](const HttpRequestRecord& request) {
        HttpAnswer answer = HttpAnswer::bytes(*body, "video/mp2t");
        const auto range = request.range();
        if (range && range->first && *range->first >= size * 6 / 10) answer.stallBeforeHead(gate);
        return answer;
    });
    const auto balance = brisen::PacketBalanceTracker::outstanding();

    std::weak_ptr<HLSSegmentProducer> weakProducer;
    fs::path sessionDir;
    ExitRecorder exit;
    {
        SessionOptions options;
        options.openProfile = brisen::DemuxerOpenProfile{};
        options.openProfile->probesize = 200000; // the open reads well short of the stall
        options.openProfile->maxAnalyzeDuration = 1000000;
        options.openProfile->avioPrefetch = false;
        options.openProfile->avioChunkSize = 65536;
        options.isLive = true; // no duration estimate from the file's end, which lies beyond the stall
        ProducerSession s(server.url("/live.ts"), dir.path() / "cache", options);
        sessionDir = s.session->cache->sessionDir();
        exit.attach(*s.producer);
        s.producer->start();
        ASSERT_TRUE(eventually([&] {
            for (const auto& request : server.requests("/live.ts"))
                if (request.range() && request.range()->first && *request.range()->first >= size * 6 / 10) return true;
            return false;
        })) << "the pump's read reached the stall";

        // The session's stop: flag, then a teardown whose wait for the pump gives up while the
        // read is still blocked in the stalled source.
        s.producer->requestStop();
        const int64_t storedAtStop = s.session->cache->count();
        EXPECT_FALSE(s.producer->waitUntilFinished(0.05)) << "the pump is wedged in its read";
        s.session->cache->close();
        s.session->demuxer->close();
        weakProducer = s.producer;
        s.producer.reset();
        s.session.reset();
        EXPECT_GE(storedAtStop, 1);
    }
    // The pump still holds its producer until its run unwinds.
    ASSERT_TRUE(eventually([&] { return weakProducer.expired(); }));
    EXPECT_EQ(exit.wait().kind, Kind::stopRequested) << exit.wait().description();
    EXPECT_FALSE(fs::exists(sessionDir)) << "the session folder is removed";
    EXPECT_EQ(brisen::PacketBalanceTracker::outstanding(), balance) << "every packet read was freed";
    gate->open();
}

TEST(HLSSegmentProducerStop, StopWakesAParkedPumpAndWritesNoFurtherSegment)
{
    TempFolder dir;
    SessionOptions options;
    options.forwardWindow = 1;
    options.timings.parkSliceSeconds = 120; // only the stop's wake-up can end the park in time
    ProducerSession s(mediaFixture("h264-aac-10s.mp4").string(), dir.path() / "cache", options);
    ExitRecorder exit;
    exit.attach(*s.producer);
    s.producer->start();
    // Segment 0 is cut and stored; opening segment 1 waits for the player to want segment 0.
    ASSERT_TRUE(eventually([&] { return s.session->cache->count() == 1; }));

    s.producer->requestStop();
    ASSERT_TRUE(s.producer->waitUntilFinished(60));
    EXPECT_EQ(exit.wait().kind, Kind::stopRequested);
    EXPECT_EQ(s.session->cache->count(), 1) << "no segment after the stop";
    EXPECT_FALSE(hasStaging(s.session->cache->sessionDir())) << "the partial segment is discarded";
}

TEST(HLSSegmentProducerStop, StopBeforeTheFirstIterationRunsTheWholeExitSequence)
{
    TempFolder dir;
    ProducerSession s(mediaFixture("h264-aac-10s.mp4").string(), dir.path() / "cache");
    EngineLogCapture log;
    ExitRecorder exit;
    exit.attach(*s.producer);
    s.producer->requestStop();
    s.producer->start();
    s.producer->start(); // a second start queues nothing
    ASSERT_TRUE(s.producer->waitUntilFinished(60));
    EXPECT_EQ(exit.wait().kind, Kind::stopRequested);
    EXPECT_EQ(log.matching("[HLSSegmentProducer] pump finished: reason=stopRequested packetsRead=0 packetsWritten=0 "
                           "lastError=0 elapsed=")
                  .size(),
              1u);
    EXPECT_EQ(s.session->cache->count(), 0);
}

TEST(HLSSegmentProducerBackpressure, ParksUntilThePlayerAsksForTheSegmentsBehind)
{
    TempFolder dir;
    SessionOptions options;
    options.forwardWindow = 1;
    options.timings.parkSliceSeconds = 120;
    ProducerSession s(mediaFixture("h264-aac-10s.mp4").string(), dir.path() / "cache", options);
    ASSERT_EQ(s.plan.size(), 3u);
    ExitRecorder exit;
    exit.attach(*s.producer);
    s.producer->start();
    ASSERT_TRUE(eventually([&] { return s.session->cache->count() == 1; }));
    s.session->cache->declareTarget(0); // the player fetches segment 0: segment 1 may open
    ASSERT_TRUE(eventually([&] { return s.session->cache->count() == 2; }));
    EXPECT_FALSE(s.producer->didFinish()) << "parked before opening segment 2";
    s.session->cache->declareTarget(1);
    ASSERT_TRUE(s.producer->waitUntilFinished(60));
    EXPECT_EQ(exit.wait().kind, Kind::eof);
    EXPECT_EQ(s.session->cache->count(), 3);
}

struct WedgeCase {
    const char* name;
    bool wantsToPlay;
    bool positionFrozen;
    const char* expectedTail; // of the WEDGE BROKEN line; "" when no wedge may happen
};

class HLSSegmentProducerWedge : public ::testing::TestWithParam<WedgeCase> { };

TEST_P(HLSSegmentProducerWedge, ConsumerThatStopsFetching)
{
    const WedgeCase& c = GetParam();
    TempFolder dir;
    SessionOptions options;
    options.forwardWindow = 1;
    options.timings.parkSliceSeconds = 0.005;
    ProducerSession s(mediaFixture("h264-aac-10s.mp4").string(), dir.path() / "cache", options);
    EngineLogCapture log;
    ExitRecorder exit;
    exit.attach(*s.producer);
    std::atomic<double> position{12.0};
    s.producer->wantsToPlayProvider = [&] { return c.wantsToPlay; };
    if (c.positionFrozen)
        s.producer->playbackPositionProvider = [] { return std::optional<double>(12.0); };
    else
        s.producer->playbackPositionProvider = [&] { return std::optional<double>(position = position + 0.5); };
    s.producer->start();

    if (*c.expectedTail) {
        ASSERT_TRUE(s.producer->waitUntilFinished(60));
        EXPECT_EQ(exit.wait().kind, Kind::backpressureWedge);
        const auto broken = log.last(
            "[HLSSegmentProducer] backpressure WEDGE BROKEN (advance) head=1 target=0 cacheTarget=-1 parked=");
        ASSERT_FALSE(broken.empty());
        EXPECT_NE(broken.find(c.expectedTail), std::string::npos) << broken;
        EXPECT_EQ(s.session->cache->count(), 1) << "the run's last partial segment is discarded";
        return;
    }
    // Paused: far more checks than any wedge rule needs, and still parked.
    ASSERT_TRUE(eventually([&] {
        return log.matching("[HLSSegmentProducer] backpressure PARK (advance) head=1 target=0 cacheTarget=-1 "
                            "highStored=0 cached=1 parked=42s (consumer paused; wedge detection suspended)")
                   .size() == 1;
    }));
    EXPECT_FALSE(s.producer->didFinish());
    s.session->cache->declareTarget(2);
    ASSERT_TRUE(s.producer->waitUntilFinished(60));
    EXPECT_EQ(exit.wait().kind, Kind::eof);
    EXPECT_FALSE(
        log.matching("[HLSSegmentProducer] backpressure released (advance) head=1 target=0 after=").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Park, HLSSegmentProducerWedge,
    ::testing::Values(WedgeCase{"FrozenTarget", true, false, "parked=24s; exiting pump for host re-anchor"},
                      WedgeCase{"FrozenTargetAndClock", true, true,
                                "parked=5s (fast path: fetch target + rendered clock both frozen); exiting"},
                      WedgeCase{"Paused", false, true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vezl::test
