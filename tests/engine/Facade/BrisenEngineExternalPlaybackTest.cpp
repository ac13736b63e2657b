// External playback through the fake player backend (Linux's player never reports a route).
#include "tests/engine/Facade/FacadeRig.h"

#include "engine/Native/NativeAVPlayerHost.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

using brisen::PlaybackBackend;
using vezl::test::FacadeRig;
using vezl::test::mediaFixture;
using namespace std::chrono_literals;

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
    EXPECT_TRUE(log.has("[AirPlay] external playback active -> LAN media reload"));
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
    EXPECT_TRUE(log.has("[AirPlay] external playback ended -> loopback reload"));
    EXPECT_FALSE(rig.engine->externalPlaybackActive());

    // The state is kept across a stop.
    ASSERT_TRUE(vezl::test::waitUntil(
        [&] { return rig.engine->state().value().kind() == brisen::PlaybackState::Kind::playing; }, 20s));
    rig.backend->externalPlaybackChanged(true);
    ASSERT_TRUE(vezl::test::waitUntil([&] { return rig.engine->externalPlaybackActive(); }));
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
