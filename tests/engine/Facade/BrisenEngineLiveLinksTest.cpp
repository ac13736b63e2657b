// Live .ts links as IPTV servers give them (an endless body without Content-Length, at the pace
// of its clock, at an address like /live/user/pass/1.ts), loaded as the player does: how soon
// they start, and what a dropped connection does to them.
#include "tests/engine/Facade/FacadeRig.h"

#include "engine/View/BrisenPlayerView.h"
#include "tests/support/ExpectedWarnings.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>

using namespace std::chrono_literals;
using brisen::PlaybackState;
using namespace vezl::test;

namespace {

using SteadyClock = std::chrono::steady_clock;

// What the player asks of every load (BrisenPlayerEngine).
brisen::LoadOptions playerOptions()
{
    brisen::LoadOptions options;
    options.probesize = 12'000'000;
    options.maxAnalyzeDuration = 10'000'000;
    return options;
}

struct StartCase {
    const char* name;
    const char* fixture;
    double seconds; // the fixture's length: its bytes go out over that long
};

const StartCase kStarts[] = {
    {"liveRadio", "aac-radio-60s.ts", 60.0},
    {"liveVideo", "h264-aac-offset-30s.ts", 30.0},
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class LiveLinkStart : public ::testing::TestWithParam<StartCase> { };

} // namespace

// From the load to a running clock (the own hosts start it with the first queued sound): live
// radio as soon as live video, within 5 s, at the pace of the broadcast.
TEST_P(LiveLinkStart, PlaysWithinFiveSecondsOfTheLoad)
{
    const StartCase& c = GetParam();
    ExpectedWarnings warnings({"PulseAudioService"});
    const std::string body = fileContents(mediaFixture(c.fixture));
    TestHttpServer server;
    const std::string path = "/live/user/pass/1.ts";
    server.serve(path, HttpAnswer::bytes(body, "video/mp2t")
                           .unsized()
                           .ignoringRange()
                           .throttled(std::uint64_t(double(body.size()) / c.seconds)));

    FacadeRig rig(FacadeRig::Player::fake);
    auto& e = *rig.engine;
    brisen::BrisenPlayerView view;
    e.bind(&view);
    const auto start = SteadyClock::now();
    const auto outcome = rig.load(server.url(path), playerOptions());
    ASSERT_TRUE(FacadeRig::finish(outcome));
    ASSERT_FALSE(outcome->error) << describeError(outcome->error);
    const double loaded = std::chrono::duration<double>(SteadyClock::now() - start).count();
    const bool started = waitUntil(
        [&] {
            rig.scheduler.advance(50ms);
            return e.clock().currentTime.value() > 0.05;
        },
        15s);
    const double startedAfter = std::chrono::duration<double>(SteadyClock::now() - start).count();
    std::printf("[ MEASURE  ] %s: loaded after %.2f s, clock running after %.2f s\n", c.name, loaded, startedAfter);
    ASSERT_TRUE(started) << e.state().value().toString();
    EXPECT_LT(startedAfter, 5.0);
    EXPECT_EQ(e.state().value(), PlaybackState::playing());
}

INSTANTIATE_TEST_SUITE_P(Links, LiveLinkStart, ::testing::ValuesIn(kStarts),
                         [](const auto& info) { return std::string(info.param.name); });

// The server drops the connection after each piece: the reader asks again and the broadcast
// plays on from its live edge; when the server is gone for good (every later answer a 404), the
// reader gives up by the live road's rules (its back-offs shortened here) and the engine ends in
// an error that says the live source was lost, instead of a frozen picture.
TEST(LiveLinkDrop, ReconnectsAndEndsInAnErrorWhenTheServerStaysGone)
{
    ExpectedWarnings warnings({"PulseAudioService"});
    const std::string first = fileContents(mediaFixture("h264-aac-live-before-stall.ts"));
    const std::string second = fileContents(mediaFixture("h264-aac-live-after-stall.ts"));
    const auto rate = std::uint64_t(double(first.size()) / 6.0);
    TestHttpServer server;
    const std::string path = "/live/user/pass/2.ts";
    std::atomic<int> plainGets{0};
    std::atomic<std::int64_t> goneSinceNs{0};
    server.handle(path, [&](const HttpRequestRecord& request) {
        if (request.method == "HEAD") return HttpAnswer::status(405);
        if (request.header("Range")) return HttpAnswer::bytes(first, "video/mp2t").unsized().ignoringRange().throttled(rate);
        switch (plainGets++) {
        case 0: return HttpAnswer::bytes(first, "video/mp2t").unsized().throttled(rate);
        case 1: return HttpAnswer::bytes(second, "video/mp2t").unsized().throttled(rate);
        default:
            if (goneSinceNs == 0) goneSinceNs = SteadyClock::now().time_since_epoch().count();
            return HttpAnswer::status(404);
        }
    });

    FacadeRig rig(FacadeRig::Player::fake, {}, [](brisen::BrisenEngine::Environment& env) {
        auto& t = env.networkSettings.readerTimings;
        t.backoffUnit = 20ms;
        t.backoffCap = 160ms;
    });
    auto& e = *rig.engine;
    brisen::BrisenPlayerView view;
    plat::RecordingVideoSink sink;
    view.setVideoSink(sink.videoSink());
    e.bind(&view);
    EngineLogCapture log;
    const auto outcome = rig.load(server.url(path), playerOptions());
    ASSERT_TRUE(FacadeRig::finish(outcome));
    ASSERT_FALSE(outcome->error) << describeError(outcome->error);
    ASSERT_TRUE(e.isLive().value());

    double newest = 0;
    const bool failed = waitUntil(
        [&] {
            rig.scheduler.advance(50ms);
            newest = std::max(newest, e.clock().currentTime.value());
            return e.state().value().kind() == PlaybackState::Kind::error ||
                e.state().value().kind() == PlaybackState::Kind::ended;
        },
        40s);
    ASSERT_TRUE(failed) << "still " << e.state().value().toString() << " at " << e.clock().currentTime.value();
    const double tellAfter =
        std::chrono::duration<double>(SteadyClock::now().time_since_epoch() -
                                      SteadyClock::duration(goneSinceNs.load()))
            .count();
    std::printf("[ MEASURE  ] told %.2f s after the server went away, played to %.2f s\n", tellAfter, newest);
    EXPECT_GE(plainGets.load(), 3) << "reconnected after the first drop";
    EXPECT_GT(newest, 8.0) << "the second piece, after the reconnect, played on";
    EXPECT_EQ(e.state().value().kind(), PlaybackState::Kind::error);
    EXPECT_NE(e.state().value().errorMessage().find("live source lost"), std::string::npos)
        << e.state().value().errorMessage();
    EXPECT_FALSE(log.matching("[AVIOReader] Live stream reconnect exhausted").empty());
    // Thirteen unproductive reconnects at the shortened back-offs, and the play-out before them.
    EXPECT_LT(tellAfter, 10.0);
}
