// External playback through the fake player backend (Linux's player never reports a route).
#include "tests/engine/Facade/FacadeRig.h"

#include "tests/engine/Facade/EngineAccess.h"

#include "engine/Audio/AudioSystemPlayerHost.h"
#include "engine/Native/SystemPlayerHost.h"
#include "tests/support/ExpectedWarnings.h"
#include "tests/support/MediaFixtures.h"

#include <QUrl>

#include <gtest/gtest.h>

using brisen::PlaybackBackend;
using vezl::test::FacadeRig;
using vezl::test::mediaFixture;
using namespace std::chrono_literals;

namespace {

// The system player's audio host opens file URLs, not paths.
std::string mediaFileURL(const std::string& fixture)
{
    return QUrl::fromLocalFile(QString::fromStdString(mediaFixture(fixture).string())).toString().toStdString();
}

} // namespace

TEST(BrisenEngineExternalPlayback, AChangeOfRouteReloadsTheNativeSessionOncePerChange)
{
    FacadeRig rig(FacadeRig::Player::fake);
    auto outcome = rig.load(mediaFixture("h264-aac.mp4").string());
    ASSERT_TRUE(FacadeRig::finish(outcome));
    ASSERT_EQ(rig.engine->playbackBackend().value(), PlaybackBackend::native);
    ASSERT_TRUE(rig.backend);
    vezl::test::EngineLogCapture log;

    const auto generation = rig.engine->loadGeneration();
    rig.backend->externalPlaybackChanged(true);
    ASSERT_TRUE(vezl::test::waitUntil([&] { return rig.engine->loadGeneration() > generation; }));
    EXPECT_TRUE(log.has("[ExternalRoute] external playback active -> LAN media reload"));
    EXPECT_TRUE(rig.engine->externalPlaybackActive());
    ASSERT_TRUE(vezl::test::waitUntil(
        [&] {
            return rig.engine->state().value().kind() == brisen::PlaybackState::Kind::playing &&
                rig.engine->playbackBackend().value() == PlaybackBackend::native;
        },
        20s));

    // The same state again changes nothing; the way back reloads once more.
    const auto afterFirst = rig.engine->loadGeneration();
    rig.backend->externalPlaybackChanged(true);
    vezl::test::spinFor(100ms);
    EXPECT_EQ(rig.engine->loadGeneration(), afterFirst);
    rig.backend->externalPlaybackChanged(false);
    ASSERT_TRUE(vezl::test::waitUntil([&] { return rig.engine->loadGeneration() > afterFirst; }));
    EXPECT_TRUE(log.has("[ExternalRoute] external playback ended -> loopback reload"));
    EXPECT_FALSE(rig.engine->externalPlaybackActive());

    // The state is kept across a stop.
    ASSERT_TRUE(vezl::test::waitUntil(
        [&] { return rig.engine->state().value().kind() == brisen::PlaybackState::Kind::playing; }, 20s));
    const auto beforeLast = rig.engine->loadGeneration();
    rig.backend->externalPlaybackChanged(true);
    ASSERT_TRUE(vezl::test::waitUntil([&] { return rig.engine->externalPlaybackActive(); }));
    // (The reload lands before the stop: a load still in flight when the engine goes is not
    // what this checks.)
    ASSERT_TRUE(vezl::test::waitUntil(
        [&] {
            return rig.engine->loadGeneration() > beforeLast &&
                rig.engine->state().value().kind() == brisen::PlaybackState::Kind::playing;
        },
        20s));
    rig.engine->stop();
    EXPECT_TRUE(rig.engine->externalPlaybackActive());
}

TEST(BrisenEngineExternalPlayback, MetadataIsKeptForLaterHostsAndHandedToTheCurrentOne)
{
    FacadeRig rig(FacadeRig::Player::fake);
    brisen::MediaMetadata before;
    before.title = "before the load";
    rig.engine->setExternalMetadata({before});
    auto outcome = rig.load(mediaFixture("h264-aac.mp4").string());
    ASSERT_TRUE(FacadeRig::finish(outcome));
    auto* host = rig.engine->nativeHostForTesting();
    ASSERT_TRUE(host);
    ASSERT_EQ(host->pendingExternalMetadata.size(), 1u);
    EXPECT_EQ(host->pendingExternalMetadata[0].title, "before the load");
    brisen::MediaMetadata now;
    now.title = "while playing";
    rig.engine->setExternalMetadata({now, before});
    ASSERT_EQ(host->pendingExternalMetadata.size(), 2u);
    EXPECT_EQ(host->pendingExternalMetadata[0].title, "while playing");
}

TEST(BrisenEngineExternalPlayback, EachLoadHandsTheListToItsHostAndAStopForgetsIt)
{
    // The audio host plays on the default audio device; without one Qt says so.
    vezl::test::ExpectedWarnings warnings({"PulseAudioService"});
    FacadeRig rig(FacadeRig::Player::fake);
    auto& e = *rig.engine;
    brisen::MediaMetadata item;
    item.title = "set before any host exists";
    e.setExternalMetadata({item});

    // An audio-only file plays on the system player's audio host, which publishes no player: the
    // load itself hands the list over.
    ASSERT_TRUE(FacadeRig::finish(rig.load(mediaFileURL("mp3.mp3"))));
    ASSERT_EQ(e.playbackBackend().value(), PlaybackBackend::audio);
    auto* audioHost = e.audioSystemPlayerHostForTesting();
    ASSERT_TRUE(audioHost);
    ASSERT_EQ(audioHost->pendingExternalMetadata.size(), 1u);
    EXPECT_EQ(audioHost->pendingExternalMetadata[0].title, "set before any host exists");

    e.stop();
    EXPECT_TRUE(e.externalMetadata().empty());
    // The next loads have nothing to hand over: the audio host (kept for the facade's life) is
    // emptied, a new native host starts empty.
    ASSERT_TRUE(FacadeRig::finish(rig.load(mediaFileURL("mp3.mp3"))));
    ASSERT_EQ(e.audioSystemPlayerHostForTesting(), audioHost);
    EXPECT_TRUE(audioHost->pendingExternalMetadata.empty());
    ASSERT_TRUE(FacadeRig::finish(rig.load(mediaFixture("h264-aac.mp4").string())));
    ASSERT_EQ(e.playbackBackend().value(), PlaybackBackend::native);
    ASSERT_TRUE(e.nativeHostForTesting());
    EXPECT_TRUE(e.nativeHostForTesting()->pendingExternalMetadata.empty());

    // A load after a list was set while nothing played hands it to the native host it makes.
    e.stop();
    item.title = "set between loads";
    e.setExternalMetadata({item});
    ASSERT_TRUE(FacadeRig::finish(rig.load(mediaFixture("h264-aac.mp4").string())));
    ASSERT_TRUE(e.nativeHostForTesting());
    ASSERT_EQ(e.nativeHostForTesting()->pendingExternalMetadata.size(), 1u);
    EXPECT_EQ(e.nativeHostForTesting()->pendingExternalMetadata[0].title, "set between loads");
}

TEST(BrisenEngineExternalPlayback, ARouteChangeOnlyFlipsTheFlagOnBackendsThatAreNotReloaded)
{
    struct Case {
        std::string name;
        std::string url;
        bool remoteHLS;
        PlaybackBackend backend;
    };
    const Case cases[] = {
        {"software", mediaFixture("vp9-opus.webm").string(), false, PlaybackBackend::software},
        {"audio only", mediaFileURL("mp3.mp3"), false, PlaybackBackend::audio},
        // The fake player never fetches it.
        {"remote HLS", "http://127.0.0.1:9/stream/index.m3u8", true, PlaybackBackend::native},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vezl::test::ExpectedWarnings warnings({"PulseAudioService"});
        FacadeRig rig(FacadeRig::Player::fake);
        auto& e = *rig.engine;
        brisen::LoadOptions options;
        options.nativeRemoteHLS = c.remoteHLS;
        auto outcome = rig.load(c.url, options);
        ASSERT_TRUE(FacadeRig::finish(outcome));
        ASSERT_FALSE(outcome->error) << vezl::test::describeError(outcome->error);
        ASSERT_EQ(e.playbackBackend().value(), c.backend);
        // Software and audio-only sessions publish no player of their own; one that is still
        // published (here a native host taken without a session) reports the route.
        if (!e.currentSystemPlayer().value()) brisen::BrisenEngineTestAccess::adoptNativeHost(e);
        ASSERT_TRUE(rig.backend);
        const auto generation = e.loadGeneration();
        vezl::test::EngineLogCapture log;

        for (bool active : {true, false}) {
            rig.backend->externalPlaybackChanged(active);
            EXPECT_TRUE(vezl::test::waitUntil([&] { return e.externalPlaybackActive() == active; })) << active;
            vezl::test::spinFor(100ms);
            EXPECT_EQ(e.loadGeneration(), generation) << "no reload";
            EXPECT_EQ(e.playbackBackend().value(), c.backend);
            EXPECT_TRUE(log.matching("[ExternalRoute]").empty());
        }
    }
}
