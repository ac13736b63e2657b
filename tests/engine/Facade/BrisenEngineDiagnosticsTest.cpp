// The facade's diagnostics over a real session: the counters the telemetry and the memory probe
// report, on the engine's injected clock.
#include "tests/engine/Facade/FacadeRig.h"

#include "engine/FrameExtractor/ExtractorYieldState.h"
#include "tests/support/ExpectedWarnings.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <regex>

using brisen::PlaybackBackend;
using vezl::test::FacadeRig;
using vezl::test::mediaFixture;
using namespace std::chrono_literals;

namespace {

// Moves the engine's clock on by `span`, one second at a time, delivering what each step posts.
void advanceDiagnostics(FacadeRig& rig, std::chrono::seconds span)
{
    for (auto s = 0s; s < span; s += 1s) {
        rig.scheduler.advance(1s);
        vezl::test::spinFor(5ms);
    }
}

} // namespace

TEST(BrisenEngineDiagnostics, ARealSessionReportsItsCountersInTelemetryAndTheMemoryProbe)
{
    vezl::test::TestHttpServer server;
    server.serve("/film.mp4", vezl::test::HttpAnswer::fromFile(mediaFixture("h264-aac-10s.mp4"), "video/mp4"));
    FacadeRig rig(FacadeRig::Player::gstreamer);
    EXPECT_FALSE(rig.engine->liveTelemetry().value());
    EXPECT_FALSE(rig.engine->cachedBytes());
    EXPECT_EQ(rig.engine->demuxerBytesFetched(), 0);

    vezl::test::EngineLogCapture log;
    auto outcome = rig.load(server.url("/film.mp4?token=secret"));
    ASSERT_TRUE(FacadeRig::finish(outcome));
    ASSERT_FALSE(outcome->error) << vezl::test::describeError(outcome->error);
    ASSERT_EQ(rig.engine->playbackBackend().value(), PlaybackBackend::native);
    ASSERT_TRUE(rig.playsFrames(10));

    // The sampler ticked at once when the backend started, then once per second of the clock.
    ASSERT_TRUE(rig.engine->liveTelemetry().value());
    advanceDiagnostics(rig, 3s);
    const auto t = *rig.engine->liveTelemetry().value();
    EXPECT_GT(t.demuxerBytesFetched, 0);
    EXPECT_EQ(t.demuxerBytesFetched, rig.engine->demuxerBytesFetched());
    ASSERT_TRUE(t.cachedBytes);
    EXPECT_GT(*t.cachedBytes, 0);
    EXPECT_GT(t.serverRequestCount, 0);
    EXPECT_GT(t.serverBytesSentLifetime, 0);
    EXPECT_GT(t.rssMb, 0);
    EXPECT_TRUE(t.averageBitrateMbps);
    EXPECT_TRUE(t.instantBitrateMbps);
    EXPECT_FALSE(t.observedFps); // the software path's figure
    EXPECT_GT(*rig.engine->segmentCacheDiskBytes(), 0);

    // The memory probe's first line comes 30 s after the start, never before.
    EXPECT_TRUE(log.matching("[BrisenEngine] memprobe ").empty());
    advanceDiagnostics(rig, 27s);
    const auto lines = log.matching("[BrisenEngine] memprobe ");
    ASSERT_EQ(lines.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(lines[0], m,
                                  std::regex(R"(^\[BrisenEngine\] memprobe t=30s rss=(\d+)MB .*)"
                                             R"( cacheCount=(\d+) .* srvConns=\d+ .* seams=\d+$)")))
        << lines[0];
    EXPECT_GT(std::stoi(m[1]), 0);
    EXPECT_GT(std::stoi(m[2]), 0);
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("secret"), std::string::npos) << line;

    // The stop ends both: telemetry none, no further probe line.
    rig.engine->stop();
    EXPECT_FALSE(rig.engine->liveTelemetry().value());
    EXPECT_FALSE(rig.engine->cachedBytes());
    advanceDiagnostics(rig, 31s);
    EXPECT_EQ(log.matching("[BrisenEngine] memprobe ").size(), 1u);
}

TEST(BrisenEngineDiagnostics, TheSoftwarePathCountsItsFramesAndTheGateFollowsTheNativeBuffer)
{
    vezl::test::ExpectedWarnings warnings({"PulseAudioService"}); // no sound device here
    FacadeRig rig(FacadeRig::Player::fake);
    auto outcome = rig.load(mediaFixture("vp9-opus.webm").string());
    ASSERT_TRUE(FacadeRig::finish(outcome));
    ASSERT_EQ(rig.engine->playbackBackend().value(), PlaybackBackend::software);
    // Pictures are counted as the host shows them, each second of the engine's clock.
    ASSERT_TRUE(vezl::test::waitUntil(
        [&] {
            advanceDiagnostics(rig, 1s);
            const auto t = rig.engine->liveTelemetry().value();
            return t && t->observedFps && *t->observedFps > 0;
        },
        10s));
    const auto t = *rig.engine->liveTelemetry().value();
    EXPECT_EQ(t.networkTransferredBytes, 0); // a local file: no network reader
    EXPECT_FALSE(t.forwardBufferSeconds);
    EXPECT_FALSE(t.cachedBytes);
    // Not a native session: the thumbnail gate never counts a healthy tick.
    EXPECT_EQ(rig.engine->extractorYieldState()->consecutiveHealthyTicks(), 0);
}
