// The facade's subtitle channels over real media: embedded SubRip and ASS streams read by side
// demuxers on the software path, the native session's subtitle tap feeding the overlay, the
// preferred-language choice after a load, the secondary channel, the restart after a seek and the
// re-selection after a reload, and the teardown.
#include "tests/engine/Facade/FacadeSubtitleKit.h"

#include "engine/Subtitles/NativeSubtitleCueStore.h"
#include "engine/Video/Session/HLSRemuxSession.h"
#include "tests/support/ExpectedWarnings.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

using brisen::PlaybackBackend;
using brisen::PlaybackState;
using namespace vezl::test;
using namespace std::chrono_literals;

TEST(FacadeSubtitles, EmbeddedTracksOnTheSoftwarePathFollowSelectionSeekAndClear)
{
    ExpectedWarnings warnings({"PulseAudioService"});
    SoftwarePathForSubtitles software;
    EngineLogCapture logs;
    FacadeRig rig(FacadeRig::Player::fake);
    auto& e = *rig.engine;
    brisen::LoadOptions options;
    options.preferredSubtitleLanguages = {"eng"};
    ASSERT_TRUE(subtitleLoadPlays(rig, rig.load(mediaFixture("multi-audio-subs.mkv").string(), options)));
    ASSERT_EQ(e.playbackBackend().value(), PlaybackBackend::software);
    e.pause();
    const auto tracks = e.subtitleTracks().value();
    ASSERT_EQ(tracks.size(), 2u);
    const int subRip = static_cast<int>(tracks[0].id);
    const int ass = static_cast<int>(tracks[1].id);

    // The preferred language picked the English SubRip track without the host choosing.
    EXPECT_EQ(e.activeSubtitleTrackIndex().value(), std::optional<int>(subRip));
    EXPECT_FALSE(e.hostExplicitSubtitleAction());
    EXPECT_TRUE(logs.has("[BrisenEngine] preferred-subtitle auto-select stream=" + std::to_string(subRip) +
                         " langs=[\"eng\"]"));
    ASSERT_TRUE(primaryShows(e, kSubRipLines));
    EXPECT_TRUE(e.isSubtitleActive().value());
    EXPECT_FALSE(e.isLoadingSubtitles().value());

    // The ASS track beside it on the secondary channel, as plain text.
    e.selectSecondarySubtitleTrack(ass);
    EXPECT_TRUE(e.isSecondarySubtitleActive().value());
    ASSERT_TRUE(secondaryShows(e, kASSLines));
    EXPECT_EQ(e.activeSecondaryEmbeddedSubtitleStreamIndex(), ass);
    EXPECT_FALSE(e.isLoadingSecondarySubtitles().value());

    // A seek empties both lists and reads both streams again from the new position.
    CueHistory primaryHistory(e.subtitleCues());
    CueHistory secondaryHistory(e.secondarySubtitleCues());
    auto seek = startCapture(e.seek(1.0));
    ASSERT_TRUE(waitUntil([&] { return seek->done; }, 10s));
    ASSERT_TRUE(primaryShows(e, kSubRipLines));
    ASSERT_TRUE(secondaryShows(e, kASSLines));
    const auto emptied = [](const CueHistory& h) {
        return std::find(h.values.begin(), h.values.end(), std::vector<std::string>{}) != h.values.end();
    };
    EXPECT_TRUE(emptied(primaryHistory)) << "the old position's cues go before the reader starts again";
    EXPECT_TRUE(emptied(secondaryHistory));

    // The host's own choice replaces the primary stream and blocks the automatic one.
    e.selectSubtitleTrack(ass);
    EXPECT_TRUE(e.hostExplicitSubtitleAction());
    EXPECT_EQ(e.activeEmbeddedSubtitleStreamIndex(), ass);
    ASSERT_TRUE(primaryShows(e, kASSLines));

    e.clearSubtitle();
    EXPECT_FALSE(e.isSubtitleActive().value());
    EXPECT_EQ(e.activeSubtitleTrackIndex().value(), std::nullopt);
    EXPECT_TRUE(e.subtitleCues().value().empty());
    EXPECT_EQ(e.activeEmbeddedSubtitleStreamIndex(), -1);
    EXPECT_TRUE(e.isSecondarySubtitleActive().value()) << "the secondary channel is not the primary's";
    e.clearSecondarySubtitle();
    EXPECT_FALSE(e.isSecondarySubtitleActive().value());
    EXPECT_TRUE(e.secondarySubtitleCues().value().empty());
    spinFor(300ms);
    EXPECT_TRUE(e.subtitleCues().value().empty()) << "no reader outlives the clear";
    EXPECT_TRUE(e.secondarySubtitleCues().value().empty());

    e.stop();
    const auto names = threadNames();
    EXPECT_EQ(std::find(names.begin(), names.end(), "engine.subs"), names.end());
}

TEST(FacadeSubtitles, AnAudioReloadSelectsBothChannelsAgain)
{
    ExpectedWarnings warnings({"PulseAudioService"});
    SoftwarePathForSubtitles software;
    FacadeRig rig(FacadeRig::Player::fake);
    auto& e = *rig.engine;
    ASSERT_TRUE(subtitleLoadPlays(rig, rig.load(mediaFixture("multi-audio-subs.mkv").string())));
    e.pause();
    const auto tracks = e.subtitleTracks().value();
    ASSERT_EQ(tracks.size(), 2u);
    e.selectSubtitleTrack(static_cast<int>(tracks[1].id));
    e.selectSecondarySubtitleTrack(static_cast<int>(tracks[0].id));
    ASSERT_TRUE(primaryShows(e, kASSLines));
    ASSERT_TRUE(secondaryShows(e, kSubRipLines));

    const auto generation = e.loadGeneration();
    e.selectAudioTrack(e.audioTracks().value().at(1).id);
    ASSERT_TRUE(waitUntil(
        [&] { return e.loadGeneration() > generation && e.state().value() == PlaybackState::playing(); }, 30s));
    EXPECT_EQ(e.activeEmbeddedSubtitleStreamIndex(), tracks[1].id);
    EXPECT_EQ(e.activeSecondaryEmbeddedSubtitleStreamIndex(), tracks[0].id);
    EXPECT_TRUE(e.hostExplicitSubtitleAction());
    ASSERT_TRUE(primaryShows(e, kASSLines));
    ASSERT_TRUE(secondaryShows(e, kSubRipLines));
}

TEST(FacadeSubtitles, TheNativeSessionsTapFeedsTheOverlayAndItsSeek)
{
    EngineLogCapture logs;
    FacadeRig rig(FacadeRig::Player::fake);
    auto& e = *rig.engine;
    brisen::LoadOptions options;
    options.prepareNativeSubtitles = true;
    ASSERT_TRUE(subtitleLoadPlays(rig, rig.load(mediaFixture("mov-text.mp4").string(), options)));
    ASSERT_EQ(e.playbackBackend().value(), PlaybackBackend::native);
    ASSERT_EQ(e.nativeSubtitleTracks().value().size(), 1u);
    EXPECT_EQ(e.nativeSubtitleTracks().value()[0].language, std::optional<std::string>("ara"));
    const int stream = static_cast<int>(e.subtitleTracks().value().at(0).id);
    auto* session = e.nativeSessionForTesting();
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(session->isSubtitleStreamTapped(stream));
    // The producer reads the whole short file ahead; its tap fills the rendition's store.
    const auto store = std::dynamic_pointer_cast<brisen::NativeSubtitleCueStore>(session->nativeSubtitleCueStores()[0]);
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(waitUntil([&] { return store->cueCount() == 3; }, 15s));

    e.selectSubtitleTrack(stream);
    EXPECT_FALSE(e.isLoadingSubtitles().value()) << "the tap's cues need no reader";
    EXPECT_EQ(subtitleCueLines(e.subtitleCues().value()), kSubRipLines);
    EXPECT_TRUE(logs.has("[BrisenEngine] overlay fed by pump tap for stream=" + std::to_string(stream) +
                         " (backfilled 3 cues)"));
    const auto names = threadNames();
    EXPECT_EQ(std::find(names.begin(), names.end(), "engine.subs"), names.end()) << "no side demuxer reads";
    // Tap events of cues the backfill already took (still on their way to the main thread)
    // show nothing twice.
    spinFor(300ms);
    EXPECT_EQ(subtitleCueLines(e.subtitleCues().value()), kSubRipLines);

    // A seek refills the overlay from the store at once.
    auto seek = startCapture(e.seek(1.5));
    ASSERT_TRUE(waitUntil([&] { return seek->done; }, 10s));
    EXPECT_EQ(subtitleCueLines(e.subtitleCues().value()), kSubRipLines);

    // Turning the overlay off leaves the tapped rendition to the system player.
    e.clearSubtitle();
    EXPECT_TRUE(e.subtitleCues().value().empty());
    EXPECT_EQ(store->cueCount(), 3u);
}

TEST(FacadeSubtitles, AnEmbeddedTrackShowsWhileGStreamerPlaysTheNativeSession)
{
    FacadeRig rig(FacadeRig::Player::gstreamer);
    auto& e = *rig.engine;
    brisen::LoadOptions options;
    options.preferredSubtitleLanguages = {"ara"};
    ASSERT_TRUE(subtitleLoadPlays(rig, rig.load(mediaFixture("arabic-english-und.mkv").string(), options)));
    ASSERT_EQ(e.playbackBackend().value(), PlaybackBackend::native);
    ASSERT_TRUE(rig.playsFrames(5));
    const auto tracks = e.subtitleTracks().value();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(e.activeSubtitleTrackIndex().value(), std::optional<int>(static_cast<int>(tracks[0].id)))
        << "the Arabic SubRip track";
    ASSERT_TRUE(primaryShows(e, kSubRipLines));
    e.selectSecondarySubtitleTrack(static_cast<int>(tracks[1].id));
    ASSERT_TRUE(secondaryShows(e, kASSLines));
}
