// Live runs fed by a loopback live source: a timestamp jump is rebased (video, then audio
// following it) into a discontinuous segment on a timeline that keeps increasing; a source
// without keyframes or without cuts ends its run with the watchdog's reason.
#include "tests/engine/Video/Producer/ProducerTestSupport.h"

#include "tests/engine/Video/Mp4Boxes.h"
#include "tests/support/EngineLogCapture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

namespace vezl::test {
namespace {

using brisen::HLSSegmentProducer;
using Kind = HLSSegmentProducer::PumpExitKind;

struct LiveEvents {
    std::mutex mutex;
    std::vector<std::tuple<int, double, double, bool>> segments; // index, duration, start, discontinuous
    std::vector<std::pair<int64_t, double>> rebases;
};

SessionOptions liveOptions()
{
    SessionOptions options;
    options.isLive = true;
    options.openProfile = brisen::DemuxerOpenProfile{};
    options.openProfile->probesize = 200000;
    options.openProfile->maxAnalyzeDuration = 1000000;
    // A source that is gone is given up after a few quick reconnects.
    options.readerTimings = brisen::ReaderTimings{};
    options.readerTimings->backoffUnit = std::chrono::milliseconds(5);
    options.readerTimings->backoffCap = std::chrono::milliseconds(20);
    options.readerTimings->unproductiveLimitAfterData = 2;
    return options;
}

struct JumpCase {
    const char* name;
    const char* first;
    const char* second;
};

class LiveTimeline : public ::testing::TestWithParam<JumpCase> { };

TEST_P(LiveTimeline, AJumpIsRebasedIntoADiscontinuousSegmentOnAnIncreasingTimeline)
{
    const JumpCase& c = GetParam();
    TempFolder dir;
    TestHttpServer server;
    // The broadcast ends after the two programmes: asking beyond them finds nothing.
    const auto body = std::make_shared<const std::string>(vezl::test::fileContents(mediaFixture(c.first)) +
                                                          vezl::test::fileContents(mediaFixture(c.second)));
    server.handle("/live.ts", [body](const HttpRequestRecord& request) {
        const auto range = request.range();
        if (range && range->first && *range->first >= body->size()) return HttpAnswer::status(404);
        return HttpAnswer::bytes(*body, "video/mp2t");
    });
    ProducerSession s(server.url("/live.ts"), dir.path() / "cache", liveOptions());
    auto events = std::make_shared<LiveEvents>();
    s.producer->onLiveSegmentFinalized = [events](int index, double duration, double start, bool discontinuous) {
        std::lock_guard g(events->mutex);
        events->segments.emplace_back(index, duration, start, discontinuous);
    };
    s.producer->onLiveTimelineRebase = [events](int64_t shift, double seam) {
        std::lock_guard g(events->mutex);
        events->rebases.emplace_back(shift, seam);
    };
    EngineLogCapture log;
    const auto reason = s.runToEnd();
    EXPECT_EQ(reason.kind, Kind::readError) << "the source is lost after its end: " << reason.description();

    std::lock_guard g(events->mutex);
    ASSERT_EQ(events->rebases.size(), 1u) << "one video rebase";
    EXPECT_NEAR(events->rebases[0].second, 10.0, 0.1) << "the new timeline starts where the old one ended";
    EXPECT_EQ(log.matching("[HLSSegmentProducer] live audio timeline rebase: ").size(), 1u);
    EXPECT_NE(log.last("[HLSSegmentProducer] live audio timeline rebase: ").find("(video-derived)"), std::string::npos);
    ASSERT_GE(events->segments.size(), 4u);
    int discontinuous = 0;
    for (const auto& [index, duration, start, mark] : events->segments)
        if (mark) {
            ++discontinuous;
            EXPECT_NEAR(start, 10.0, 0.1) << "the discontinuous segment starts at the seam";
        }
    EXPECT_EQ(discontinuous, 1);

    // Every stored segment, in order: the video timeline increases across the seam, and the
    // whole run decodes behind its init.
    std::optional<uint64_t> previous;
    for (const auto& [index, duration, start, mark] : events->segments) {
        const auto bytes = s.session->cache->peek(index);
        ASSERT_TRUE(bytes) << index;
        const auto tfdt = firstTfdt(std::vector<uint8_t>(bytes->begin(), bytes->end()), 1);
        ASSERT_TRUE(tfdt) << index;
        if (previous) {
            EXPECT_GT(*tfdt, *previous) << "tfdt increases at segment " << index;
        }
        previous = tfdt;
    }
    std::ofstream all(dir.path() / "all.mp4", std::ios::binary);
    all << *s.session->cache->initData(0);
    for (const auto& segment : events->segments) all << *s.session->cache->peek(std::get<0>(segment));
    all.close();
    EXPECT_EQ(decodeErrors(dir.path() / "all.mp4"), "");
}

INSTANTIATE_TEST_SUITE_P(Jumps, LiveTimeline,
                         ::testing::Values(JumpCase{"Backward", "h264-aac-offset-10s.ts", "h264-aac-10s.ts"},
                                           JumpCase{"Forward", "h264-aac-10s.ts", "h264-aac-offset-10s.ts"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct WatchdogCase {
    const char* name;
    bool dropLeadingKeyframe;
    Kind expected;
    const char* logPrefix;
};

class LiveWatchdog : public ::testing::TestWithParam<WatchdogCase> { };

TEST_P(LiveWatchdog, EndsTheRunWithItsReason)
{
    const WatchdogCase& c = GetParam();
    TempFolder dir;
    std::string bytes = vezl::test::fileContents(mediaFixture("h264-longgop-10s.ts"));
    if (c.dropLeadingKeyframe) bytes = bytes.substr((bytes.size() / 4) / 188 * 188); // mid-GOP: no keyframe follows
    TestHttpServer server;
    // Delivered over about four seconds, so the watchdogs' (shortened) limits pass while
    // packets still arrive.
    server.serve("/live.ts", HttpAnswer::bytes(bytes, "video/mp2t").throttled(bytes.size() / 4));
    SessionOptions options = liveOptions();
    options.timings.keyframeStarvationSeconds = 0.3;
    options.timings.liveStallFastSeconds = 0.3;
    options.timings.liveStallSlowSeconds = 0.3;
    ProducerSession s(server.url("/live.ts"), dir.path() / "cache", options);
    EngineLogCapture log;
    EXPECT_EQ(s.runToEnd().kind, c.expected);
    EXPECT_EQ(log.matching(c.logPrefix).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, LiveWatchdog,
    ::testing::Values(WatchdogCase{"NoKeyframe", true, Kind::keyframeStarvation,
                                   "[HLSSegmentProducer] live keyframe gate timed out after 0.3s (dropped="},
                      WatchdogCase{"NoCut", false, Kind::segmentStall,
                                   "[HLSSegmentProducer] no-cut stall: no segment finalized for "}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vezl::test
