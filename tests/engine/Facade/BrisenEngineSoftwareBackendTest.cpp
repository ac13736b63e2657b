// The facade's software and own-audio backends, headless: sources the system player cannot take
// load onto the software host and play to their end on the bound view, audio-only sources play
// on an audio host, and a superseded start never plays.
#include "tests/engine/Facade/FacadeRig.h"

#include "engine/IO/HLSIngest/HLSIngestError.h"
#include "engine/IO/HLSIngest/HLSLiveIngestReader.h"
#include "engine/View/BrisenPlayerView.h"
#include "tests/support/ExpectedWarnings.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/codec_id.h>
}

using namespace std::chrono_literals;
using brisen::PlaybackBackend;
using brisen::PlaybackState;
using vezl::test::FacadeRig;
using vezl::test::mediaFixture;
using vezl::test::waitUntil;

namespace {

// Lets real time pass while the facade's position ticks (on the rig's fake scheduler) fire.
bool playUntil(FacadeRig& rig, const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    // Each poll first moves the rig's fake scheduler on by 50 ms, so the facade's position ticks
    // fire, and then asks `done`; the result is whether `done` turned true before `limit` of real
    // time ran out.
    return waitUntil(
        [&] {
            rig.scheduler.advance(50ms);
            return done();
        },
        limit);
}

// The facade's own hosts play on the machine's default audio device; without one (CI) Qt says
// so once before the null output takes over.
QStringList noAudioDevice() { return {"PulseAudioService"}; }

// Only the `ended` kind counts, so a load that fails (error) or a host that is torn down (idle)
// never passes as having played to the end.
bool isEnded(const FacadeRig& rig) { return rig.engine->state().value().kind() == PlaybackState::Kind::ended; }

// The parameter is a fixture file name, resolved through `mediaFixture` in the test body.
class SoftwareBackendPlays : public ::testing::TestWithParam<const char*> { };

} // namespace

TEST_P(SoftwareBackendPlays, OnTheSoftwareHostToTheEndOnTheBoundView)
{
    vezl::test::ExpectedWarnings warnings(noAudioDevice());
    // The rig runs with the fake system player, and each fixture is still expected on the software
    // host.
    FacadeRig rig(FacadeRig::Player::fake);
    brisen::BrisenPlayerView view;
    plat::RecordingVideoSink sink;
    view.setVideoSink(sink.videoSink());
    rig.engine->bind(&view);
    // The volume is set while no host exists yet; the check after the load shows the host the load
    // picks takes it up.
    rig.engine->setVolume(0.25f);

    auto outcome = rig.load(mediaFixture(GetParam()).string());
    ASSERT_TRUE(FacadeRig::finish(outcome));
    ASSERT_FALSE(outcome->error) << vezl::test::describeError(outcome->error);
    EXPECT_EQ(rig.engine->playbackBackend().value(), PlaybackBackend::software);
    EXPECT_EQ(rig.engine->state().value().kind(), PlaybackState::Kind::playing);
    EXPECT_FLOAT_EQ(rig.engine->volume(), 0.25f) << "the remembered volume reaches the new host";
    const double duration = rig.engine->duration().value();
    // More than 1.5 s, so the wait for the 0.5 s mark below ends well before the item's end.
    EXPECT_GT(duration, 1.5);

    // The first wait shows the clock moves at all, with a tighter limit than the play to the end.
    ASSERT_TRUE(playUntil(
        rig, [&] { return rig.engine->clock().currentTime.value() > 0.5; }, 5s));
    ASSERT_TRUE(playUntil(
        rig, [&] { return isEnded(rig); }, 15s));
    EXPECT_GE(sink.frameCount(), 30u) << "the pictures reach the bound view";
    // The clock within 0.5 s of the duration shows the ended state came from playing through, not
    // from an early stop.
    EXPECT_GT(rig.engine->clock().currentTime.value(), duration - 0.5);

    // Taken while the host still runs: the demux thread must be present, so the absence check
    // after the stop proves something.
    const auto before = vezl::test::threadNames();
    EXPECT_NE(std::find(before.begin(), before.end(), "engine.sw.demux"), before.end());
    rig.engine->stop();
    // Read straight after `stop()` returns, so each of the three software-host threads must
    // already be gone by then.
    const auto after = vezl::test::threadNames();
    for (const char* name : {"engine.sw.demux", "engine.sw.feed", "engine.sw.sync"})
        EXPECT_EQ(std::find(after.begin(), after.end(), name), after.end()) << name << " outlived the stop";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SoftwareBackendPlays,
                         ::testing::Values("vp9-opus.webm", "av1-opus.mkv", "mpeg2-interlaced.ts",
                                           "mpeg2-interlaced.vob"),
                         [](const auto& info) {
                             // gtest test names take only letters, digits and underscores:
                             // "vp9-opus.webm" becomes "vp9_opus_webm".
                             std::string name = info.param;
                             // The cast to unsigned char keeps `isalnum` defined for bytes above
                             // 127.
                             for (auto& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST(BrisenEngineSoftwareBackend, AnOpusFilePlaysOnTheOwnAudioHostToItsEnd)
{
    vezl::test::ExpectedWarnings warnings(noAudioDevice());
    FacadeRig rig(FacadeRig::Player::fake);
    auto outcome = rig.load(mediaFixture("opus.opus").string());
    ASSERT_TRUE(FacadeRig::finish(outcome));
    ASSERT_FALSE(outcome->error) << vezl::test::describeError(outcome->error);
    // An audio-only source goes to the audio backend, not to the software host the video fixtures
    // use.
    EXPECT_EQ(rig.engine->playbackBackend().value(), PlaybackBackend::audio);
    ASSERT_TRUE(rig.engine->activeAudioDecoder().value().has_value());
    // `rfind` from position 0 is a prefix test: the decoder's name must start with "libavcodec ".
    EXPECT_EQ(rig.engine->activeAudioDecoder().value()->rfind("libavcodec ", 0), 0u);
    ASSERT_TRUE(playUntil(
        rig, [&] { return rig.engine->clock().currentTime.value() > 1.0; }, 5s));
    ASSERT_TRUE(playUntil(
        rig, [&] { return isEnded(rig); }, 10s));
    rig.engine->stop();
    const auto after = vezl::test::threadNames();
    // The audio host's demux thread must be gone once `stop()` returns.
    EXPECT_EQ(std::find(after.begin(), after.end(), "audio.demux"), after.end());
}

TEST(BrisenEngineSoftwareBackend, AStartSupersededByANewerLoadNeverPlays)
{
    vezl::test::ExpectedWarnings warnings(noAudioDevice());
    FacadeRig rig(FacadeRig::Player::fake);
    // The second load starts before the first has finished, so the first is superseded and must
    // end in a CancellationError.
    auto first = rig.load(mediaFixture("vp9-opus.webm").string());
    auto second = rig.load(mediaFixture("mpeg2-interlaced.ts").string());
    ASSERT_TRUE(FacadeRig::finish(first));
    ASSERT_TRUE(FacadeRig::finish(second));
    EXPECT_TRUE(first->threw<plat::CancellationError>()) << vezl::test::describeError(first->error);
    ASSERT_FALSE(second->error) << vezl::test::describeError(second->error);
    EXPECT_EQ(rig.engine->playbackBackend().value(), PlaybackBackend::software);
    EXPECT_NEAR(rig.engine->duration().value(), 2.0, 0.2) << "the newer source's duration";
}

// A live stream whose variant carries video alone, its audio a separate rendition, read through
// the live ingest: only the native session merges that audio in, so on the software path (its
// MPEG-2 video) the load fails at once with its own error rather than playing without sound.
TEST(BrisenEngineSoftwareBackend, ALiveSourceWithItsAudioOnlyInARenditionIsRefusedOnTheSoftwarePath)
{
    vezl::test::ExpectedWarnings warnings(noAudioDevice());
    vezl::test::EngineLogCapture log;
    vezl::test::TestHttpServer server;
    const auto master = mediaFixture("hls-mpeg2-demuxed-audio");
    // Every file beside the master playlist is served under /live/, so whatever the master names
    // next to it can be fetched from there.
    for (const auto& entry : std::filesystem::directory_iterator(master.parent_path()))
        server.serve("/live/" + entry.path().filename().string(), vezl::test::HttpAnswer::fromFile(entry.path()));
    FacadeRig rig(FacadeRig::Player::fake);
    auto reader = brisen::HLSLiveIngestReader::make(server.url("/live/master.m3u8"));
    brisen::LoadOptions options;
    options.isLive = true;
    // The ingest reader's output is handed over as a custom source demuxed as "mpegts", marked
    // live.
    auto outcome = rig.load(brisen::MediaSource::custom(reader, "mpegts"), options);
    ASSERT_TRUE(FacadeRig::finish(outcome));
    const auto* error = outcome->errorAs<brisen::HLSIngestError>();
    ASSERT_NE(error, nullptr) << vezl::test::describeError(outcome->error);
    EXPECT_EQ(*error, brisen::HLSIngestError::demuxedAudioNotSupported());
    // The state carries this exact message; the phase must carry the same text.
    const auto refused = PlaybackState::error("Demuxed-audio live source not supported on this codec path");
    EXPECT_EQ(rig.engine->state().value(), refused);
    EXPECT_EQ(rig.engine->playbackPhase().value(), brisen::PlaybackPhase::error(refused.errorMessage()));
    EXPECT_EQ(rig.engine->playbackBackend().value(), PlaybackBackend::none) << "nothing started";
    // The expected log line embeds the codec id as a plain integer, taken from the library's enum
    // value.
    EXPECT_TRUE(log.has("[BrisenEngine] demuxed-audio live source routed to the software path (codec=" +
                        std::to_string(int(AV_CODEC_ID_MPEG2VIDEO)) +
                        "); side-audio merge is native-only, failing fast"));
    rig.engine->stop();
}
