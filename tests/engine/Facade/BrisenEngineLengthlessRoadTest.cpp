// Network sources without a length, read on the live road: a file its server makes afresh for
// each request (an on-the-fly transcode to Matroska) plays once and ends, and an audio-track
// switch, which reloads the source, keeps a channel without a length live: its reader still
// reconnects when the connection ends.
#include "tests/engine/Facade/FacadeRig.h"

#include "engine/View/BrisenPlayerView.h"
#include "tests/engine/IO/HTTP/PipeRemux.h"
#include "tests/support/ExpectedWarnings.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

using namespace std::chrono_literals;
using brisen::PlaybackBackend;
using brisen::PlaybackState;
using namespace vezl::test;

namespace {

// Runs the rig's timed steps while it waits.
bool lengthlessRoadUntil(FacadeRig& rig, const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    return waitUntil(
        [&] {
            rig.scheduler.advance(50ms);
            return done();
        },
        limit);
}

// Loads the link into a shown engine.
::testing::AssertionResult loadShown(FacadeRig& rig, brisen::BrisenPlayerView& view, const std::string& url)
{
    rig.engine->bind(&view);
    const auto outcome = rig.load(url);
    if (!FacadeRig::finish(outcome)) return ::testing::AssertionFailure() << "the load did not finish";
    if (outcome->error) return ::testing::AssertionFailure() << describeError(outcome->error);
    return ::testing::AssertionSuccess();
}

} // namespace

// The server re-muxes the recording for every request, so each answer has a new header and bytes
// that differ from near the start, but its clock starts where the first one's did: the reconnect
// at the end of the first answer starts the file over, and the item ends there, once.
TEST(LengthlessRoad, AFileMadeAfreshForEachRequestPlaysOnceAndEnds)
{
    ExpectedWarnings warnings({"PulseAudioService"});
    EngineLogCapture log;
    const auto recording = mediaFixture("h264-aac-10s.mp4");
    const std::string path = "/transcode/123.mkv";
    TestHttpServer server;
    std::atomic<int> made{0};
    std::atomic<int> plainGets{0};
    server.handle(path, [&](const HttpRequestRecord& request) {
        const std::string body = remuxedAsPipe(recording, "matroska", "answer " + std::to_string(made++));
        if (request.method == "GET" && !request.header("Range")) ++plainGets;
        return HttpAnswer::bytes(body, "video/x-matroska").unsized().ignoringRange();
    });

    FacadeRig rig(FacadeRig::Player::fake);
    auto& e = *rig.engine;
    brisen::BrisenPlayerView view;
    ASSERT_TRUE(loadShown(rig, view, server.url(path)));
    EXPECT_EQ(e.playbackBackend().value(), PlaybackBackend::software);
    ASSERT_TRUE(e.isLive().value()) << "no length: it plays as live";

    double newest = 0;
    const bool ended = lengthlessRoadUntil(
        rig,
        [&] {
            newest = std::max(newest, e.clock().currentTime.value());
            return e.state().value() == PlaybackState::ended();
        },
        30s);
    ASSERT_TRUE(ended) << e.state().value().toString() << " at " << e.clock().currentTime.value();
    EXPECT_NEAR(newest, 10.0, 1.0) << "played once to its end";
    EXPECT_EQ(plainGets.load(), 2) << "the download, and the reconnect that started it over";
    EXPECT_FALSE(log.matching("[AVIOReader] the source answered the reconnect with a new header").empty());
}

// A channel without a length (a TS at an IPTV address, two audio tracks) switched to its second
// track: the reload opens the source again, and its reader stays on the live road, so the end of
// that answer is a dropped connection that is reconnected (the channel goes on, its clock later),
// not the end of the item.
TEST(LengthlessRoad, AnAudioTrackSwitchKeepsTheChannelOnTheLiveRoad)
{
    ExpectedWarnings warnings({"PulseAudioService"});
    EngineLogCapture log;
    const auto source = mediaFixture("multi-audio-subs.mkv");
    const double pieceSeconds = 3.0; // the fixture's length: each answer is the next 3 s
    const std::string path = "/live/user/pass/7.ts";
    TestHttpServer server;
    std::atomic<int> plainGets{0};
    const std::string firstPiece = remuxedAsPipe(source, "mpegts", "channel");
    const auto rate = std::uint64_t(double(firstPiece.size()) / pieceSeconds);
    server.handle(path, [&](const HttpRequestRecord& request) {
        if (request.method == "HEAD") return HttpAnswer::status(405);
        if (request.header("Range")) return HttpAnswer::bytes(firstPiece, "video/mp2t").unsized().ignoringRange();
        const int n = plainGets++;
        return HttpAnswer::bytes(remuxedAsPipe(source, "mpegts", "channel", n * pieceSeconds), "video/mp2t")
            .unsized()
            .throttled(rate);
    });

    FacadeRig rig(FacadeRig::Player::fake);
    auto& e = *rig.engine;
    brisen::BrisenPlayerView view;
    ASSERT_TRUE(loadShown(rig, view, server.url(path)));
    ASSERT_EQ(e.playbackBackend().value(), PlaybackBackend::software);
    ASSERT_TRUE(e.isLive().value());
    const auto tracks = e.audioTracks().value();
    ASSERT_GE(tracks.size(), 2u);
    ASSERT_TRUE(lengthlessRoadUntil(rig, [&] { return e.clock().currentTime.value() > 0.5; }, 15s));

    const auto generation = e.loadGeneration();
    const int other = tracks[1].id == e.activeAudioTrackIndex().value().value_or(-1) ? tracks[0].id : tracks[1].id;
    e.selectAudioTrack(other);
    ASSERT_TRUE(lengthlessRoadUntil(
        rig,
        [&] { return e.loadGeneration() > generation && e.state().value() == PlaybackState::playing(); }, 30s))
        << e.state().value().toString();
    EXPECT_EQ(e.activeAudioTrackIndex().value(), other);
    EXPECT_TRUE(e.isLive().value()) << "the reload plays it as live, as the load did";

    // The reload's answer lasts 3 s; its end is reconnected (the load's reader is closed by now)
    // and the channel plays on.
    const int getsAtReload = plainGets.load();
    const bool reconnected = lengthlessRoadUntil(rig, [&] { return plainGets.load() > getsAtReload; }, 20s);
    EXPECT_TRUE(reconnected) << e.state().value().toString() << " at " << e.clock().currentTime.value();
    EXPECT_TRUE(lengthlessRoadUntil(rig, [&] { return e.clock().currentTime.value() > 2 * pieceSeconds; }, 15s))
        << e.state().value().toString() << " at " << e.clock().currentTime.value();
    EXPECT_EQ(e.state().value(), PlaybackState::playing());
    EXPECT_TRUE(log.matching("[AVIOReader] the source answered the reconnect").empty());
}
