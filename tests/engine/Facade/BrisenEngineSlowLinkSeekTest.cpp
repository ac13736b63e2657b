// Seeks on the own decoders over a slow link (a 12 s-GOP MPEG-2 transport stream from a loopback
// server at 4 Mbit/s with 50 ms latency): the reads of one seek take seconds there, so keys
// pressed in a row must not wait for each other. The facade hands each newer target to the
// software host at once, the host gives up the older seek's reads, and the newest lands about
// as soon as it would alone, with its own picture. The stretch from the keyframe to the target
// still comes at the link's pace after the landing: the clock waits for it.
#include "tests/engine/Facade/FacadeRig.h"
#include "engine/View/BrisenPlayerView.h"
#include "tests/support/ExpectedWarnings.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace std::chrono_literals;
using brisen::PlaybackBackend;
using brisen::PlaybackState;
using vezl::test::FacadeRig;
using vezl::test::HttpAnswer;
using vezl::test::mediaFixture;
using vezl::test::TestHttpServer;
using vezl::test::waitUntil;

namespace {

constexpr std::uint64_t kSlowLinkBytesPerSecond = 4'000'000 / 8;
constexpr auto kSlowLinkLatency = 50ms;
// What the last of several quick seeks may take beyond a lone seek to the same target, as a
// share of the lone seek's time (beside the presses' own spacing): a loaded machine's delays,
// and less than the reads of one superseded seek, each of which costs about a lone seek.
constexpr double kSupersedeShare = 0.5;

constexpr const char* kPath = "/gop.ts";

// Serves the 12 s-GOP fixture at the slow link's pace.
void serveOverASlowLink(TestHttpServer& server)
{
    server.serve(kPath, HttpAnswer::fromFile(mediaFixture("mpeg2-gop300-60s.ts"), "video/mp2t")
                            .throttled(kSlowLinkBytesPerSecond)
                            .stallBeforeHead(kSlowLinkLatency));
}

// The engine on the software host, playing the fixture from the throttled server.
struct SlowLinkPlayer {
    TestHttpServer& server;
    FacadeRig rig{FacadeRig::Player::fake};
    brisen::BrisenPlayerView view;
    plat::RecordingVideoSink sink;

    explicit SlowLinkPlayer(TestHttpServer& s)
        : server(s)
    {
        view.setVideoSink(sink.videoSink());
        rig.engine->bind(&view);
    }

    bool until(const std::function<bool()>& done, std::chrono::milliseconds limit)
    {
        return waitUntil(
            [&] {
                rig.scheduler.advance(50ms);
                return done();
            },
            limit);
    }

    // Loads the served fixture onto the software host.
    ::testing::AssertionResult load(brisen::LoadOptions options = {})
    {
        auto outcome = rig.load(server.url(kPath), options);
        if (!FacadeRig::finish(outcome, 90s)) return ::testing::AssertionFailure() << "the load did not finish";
        if (outcome->error) return ::testing::AssertionFailure() << vezl::test::describeError(outcome->error);
        if (rig.engine->playbackBackend().value() != PlaybackBackend::software)
            return ::testing::AssertionFailure() << "not on the software host";
        return ::testing::AssertionSuccess();
    }

    bool playing() const { return rig.engine->state().value().kind() == PlaybackState::Kind::playing; }
    double clock() const { return rig.engine->clock().currentTime.value(); }

    // Seeks to each target in turn, `spacing` apart, without waiting for the one before; the
    // seconds from the first press until the last has landed.
    double seekInARow(const std::vector<double>& targets, std::chrono::milliseconds spacing)
    {
        const auto began = std::chrono::steady_clock::now();
        std::shared_ptr<vezl::test::Outcome<vezl::test::Unit>> last;
        for (const double target : targets) {
            if (last) until([] { return false; }, spacing);
            last = vezl::test::startCapture(rig.engine->seek(target));
        }
        EXPECT_TRUE(until([&] { return last->done && playing(); }, 120s)) << "the last seek never landed";
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    }

    // The first picture the view shows after the landing is the target's (within a frame and
    // the test's delay), not one from before it nor the next keyframe's, 12 s on.
    void expectTargetsPicture(double target)
    {
        sink.reset();
        ASSERT_TRUE(until([&] { return sink.frameCount() > 0; }, 10s)) << "no picture after the seek";
        const double shown = double(sink.lastStartTime()) / 1e6;
        EXPECT_GE(shown, target - 0.05) << "a picture from before the target";
        EXPECT_LT(shown, target + 1.0) << "a later keyframe's picture, not the target's";
    }
};

} // namespace

// The same target, once alone and once as the last of three presses 0.3 s apart (each on a
// fresh load, so no block the first run fetched serves the second): the presses cost little
// more than the lone seek.
TEST(BrisenEngineSlowLinkSeek, TheLastOfThreeQuickSeeksLandsAboutAsSoonAsALoneSeek)
{
    vezl::test::ExpectedWarnings warnings({"PulseAudioService"});
    TestHttpServer server;
    serveOverASlowLink(server);
    constexpr double kTarget = 30.5; // 6.5 s after its keyframe

    double lone = 0;
    double lastOfThree = 0;
    for (const bool inARow : {false, true}) {
        SCOPED_TRACE(inARow ? "three in a row" : "alone");
        SlowLinkPlayer player(server);
        ASSERT_TRUE(player.load());
        ASSERT_TRUE(player.until([&] { return player.rig.engine->clock().currentTime.value() > 0.5; }, 30s));

        const double took = inARow ? player.seekInARow({10.5, 20.5, kTarget}, 300ms) : player.seekInARow({kTarget}, 0ms);
        (inARow ? lastOfThree : lone) = took;
        player.expectTargetsPicture(kTarget);
        player.rig.engine->stop();
    }
    std::printf("lone seek landed after %.1f s; the last of three after %.1f s\n", lone, lastOfThree);
    EXPECT_LE(lastOfThree, lone * (1 + kSupersedeShare) + 0.6)
        << "the earlier presses' reads held the last one back";
}

// Loaded as the program loads a link (its probe size and analysis time), played a few seconds,
// then Right pressed three times as a user does: the target lies about 9.6 s after its
// keyframe, so after the landing the link still brings 1.5 MB (3 s) before the target's
// picture. The clock waits for that picture, as it does at the start, instead of running on
// without it: the pictures shown then would race after it and the sound of those seconds be
// dropped.
TEST(BrisenEngineSlowLinkSeek, KeysPressedWhilePlayingShowTheTargetsPictureWithTheClockAtIt)
{
    vezl::test::ExpectedWarnings warnings({"PulseAudioService"});
    TestHttpServer server;
    serveOverASlowLink(server);
    SlowLinkPlayer player(server);
    brisen::LoadOptions options;
    options.probesize = 12'000'000;
    options.maxAnalyzeDuration = 10'000'000;
    ASSERT_TRUE(player.load(options));
    player.rig.engine->play();
    ASSERT_TRUE(player.until([&] { return player.clock() > 3.6; }, 30s));

    constexpr double kStep = 10.0;
    constexpr int kPresses = 3;
    const double target = player.clock() + kStep * kPresses;
    std::shared_ptr<vezl::test::Outcome<vezl::test::Unit>> last;
    for (int press = 0; press < kPresses; ++press) {
        if (last) player.until([] { return false; }, 400ms);
        last = vezl::test::startCapture(player.rig.engine->seekBy(kStep));
    }
    player.sink.reset();
    ASSERT_TRUE(player.until([&] { return player.sink.frameCount() > 0; }, 60s)) << "no picture after the presses";
    const double shown = double(player.sink.lastStartTime()) / 1e6;
    const double clockThen = player.clock();
    std::printf("target %.2f s: first picture %.3f s, the clock then %.2f s\n", target, shown, clockThen);
    EXPECT_GE(shown, target - 0.05) << "a picture from before the target";
    EXPECT_LT(shown, target + 1.0) << "a later keyframe's picture, not the target's";
    EXPECT_LT(clockThen - shown, 0.5) << "the clock ran on while the target's picture was still on its way";
    player.rig.engine->stop();
}
