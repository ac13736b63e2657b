// Subtitle files beside the media, served by a loopback server: external tracks of a load and
// added while playing, shown on either channel, a file that is no subtitle refused, removal, the
// re-selection after a reload, the native renditions' store fill reused by the overlay, and the
// stop that forgets them.
#include "tests/engine/Facade/FacadeSubtitleKit.h"

#include "engine/Subtitles/NativeSubtitleCueStore.h"
#include "engine/Video/Session/HLSRemuxSession.h"
#include "tests/support/ExpectedWarnings.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

using brisen::ExternalSubtitleTrack;
using brisen::PlaybackBackend;
using brisen::PlaybackState;
using namespace vezl::test;
using namespace std::chrono_literals;

namespace {

// Serves the kit's SubRip and ASS files and a file that is no subtitle.
struct SidecarServer {
    SidecarServer()
    {
        server.serve("/subs/en.srt", HttpAnswer::fromFile(mediaFixture("subtitles.srt"), "text/plain"));
        server.serve("/subs/styled.ass", HttpAnswer::fromFile(mediaFixture("subtitles.ass"), "text/plain"));
        server.serve("/subs/broken.srt", HttpAnswer::fromFile(mediaFixture("h264-aac.mp4"), "text/plain"));
    }
    std::string url(const char* path) const { return server.url(path); }
    TestHttpServer server;
};

} // namespace

TEST(FacadeSidecarSubtitles, ExternalTracksShowOnBothChannelsAndReturnAfterAReload)
{
    ExpectedWarnings warnings({"PulseAudioService"});
    SoftwarePathForSubtitles software;
    EngineLogCapture logs;
    SidecarServer files;
    FacadeRig rig(FacadeRig::Player::fake);
    auto& e = *rig.engine;
    brisen::LoadOptions options;
    options.externalSubtitles = {ExternalSubtitleTrack(files.url("/subs/en.srt")),
                                 ExternalSubtitleTrack(files.url("/subs/styled.ass"))};
    ASSERT_TRUE(subtitleLoadPlays(rig, rig.load(mediaFixture("multi-audio-subs.mkv").string(), options)));
    e.pause();
    const auto tracks = e.subtitleTracks().value();
    ASSERT_EQ(tracks.size(), 4u) << "two embedded, then the two files";
    EXPECT_EQ(tracks[2].id, 100000);
    EXPECT_EQ(tracks[2].name, "External 1");
    EXPECT_EQ(tracks[3].id, 100001);
    EXPECT_EQ(tracks[3].codec, "ass");
    EXPECT_TRUE(tracks[3].isExternal);

    e.selectSubtitleTrack(100000);
    EXPECT_EQ(e.activeSubtitleTrackIndex().value(), std::optional<int>(100000));
    EXPECT_EQ(e.loadedSidecarURL(), std::optional<std::string>(files.url("/subs/en.srt")));
    ASSERT_TRUE(primaryShows(e, kSubRipLines));
    EXPECT_FALSE(e.isLoadingSubtitles().value());
    e.selectSecondarySubtitleTrack(100001);
    ASSERT_TRUE(secondaryShows(e, kASSLines)) << "the companion channel shows plain text";

    // An id past the registry changes nothing.
    e.selectSubtitleTrack(100077);
    EXPECT_EQ(e.activeSubtitleTrackIndex().value(), std::optional<int>(100000));

    // After an audio reload both files are shown again.
    const auto generation = e.loadGeneration();
    e.selectAudioTrack(e.audioTracks().value().at(1).id);
    ASSERT_TRUE(waitUntil(
        [&] { return e.loadGeneration() > generation && e.state().value() == PlaybackState::playing(); }, 30s));
    const std::string begin = logs.last("[BrisenEngine] reload begin: ");
    EXPECT_NE(begin.find("s embeddedSub=-1 sidecar=en.srt"), std::string::npos) << begin;
    ASSERT_TRUE(primaryShows(e, kSubRipLines));
    ASSERT_TRUE(secondaryShows(e, kASSLines));
    EXPECT_EQ(e.loadedSidecarURL(), std::optional<std::string>(files.url("/subs/en.srt")));
    EXPECT_EQ(e.loadedSecondarySidecarURL(), std::optional<std::string>(files.url("/subs/styled.ass")));

    // Removing the secondary's file turns the secondary channel off; the primary stays.
    e.selectSecondarySubtitleTrack(100001);
    e.removeExternalSubtitleTrack(100001);
    EXPECT_FALSE(e.isSecondarySubtitleActive().value());
    EXPECT_EQ(e.subtitleTracks().value().size(), 3u);
    EXPECT_TRUE(e.isSubtitleActive().value());
    e.removeExternalSubtitleTrack(2) /* an embedded stream: not removable */;
    EXPECT_EQ(e.subtitleTracks().value().size(), 3u);

    // An embedded choice forgets the file: a later reload must not bring it back.
    e.selectSubtitleTrack(static_cast<int>(tracks[0].id));
    EXPECT_EQ(e.loadedSidecarURL(), std::nullopt);
    EXPECT_EQ(e.sidecarASSHeader().value(), std::nullopt);

    e.stop();
    EXPECT_TRUE(e.externalSubtitleRegistry().empty());
    EXPECT_FALSE(e.hostExplicitSubtitleAction());
    EXPECT_FALSE(e.isSubtitleActive().value());
    EXPECT_EQ(e.loadedSidecarURL(), std::nullopt);
    EXPECT_EQ(e.loadedSecondarySidecarURL(), std::nullopt);
}

TEST(FacadeSidecarSubtitles, AddedTracksAreChosenByLanguageAndBadFilesAreRefused)
{
    ExpectedWarnings warnings({"PulseAudioService"});
    SoftwarePathForSubtitles software;
    EngineLogCapture logs;
    SidecarServer files;
    FacadeRig rig(FacadeRig::Player::fake);
    auto& e = *rig.engine;
    brisen::LoadOptions options;
    options.preferredSubtitleLanguages = {"fre"};
    ASSERT_TRUE(subtitleLoadPlays(rig, rig.load(mediaFixture("multi-audio-subs.mkv").string(), options)));
    e.pause();
    EXPECT_FALSE(e.isSubtitleActive().value()) << "no track of the preferred language yet";

    const auto added = e.addExternalSubtitleTrack(
        ExternalSubtitleTrack(files.url("/subs/styled.ass"), std::nullopt, std::string("fre")));
    EXPECT_EQ(added.id, 100000);
    EXPECT_EQ(e.activeSubtitleTrackIndex().value(), std::optional<int>(100000)) << "the preferred language";
    EXPECT_FALSE(e.hostExplicitSubtitleAction());
    ASSERT_TRUE(primaryShows(e, kASSLines));

    const auto broken = e.addExternalSubtitleTrack(ExternalSubtitleTrack(files.url("/subs/broken.srt")));
    EXPECT_EQ(broken.id, 100001);
    EXPECT_EQ(e.activeSubtitleTrackIndex().value(), std::optional<int>(100000)) << "already showing one";
    e.selectSubtitleTrack(100001);
    ASSERT_TRUE(waitUntil([&] { return !e.isLoadingSubtitles().value(); }, 15s));
    EXPECT_TRUE(e.isSubtitleActive().value());
    EXPECT_TRUE(e.subtitleCues().value().empty());
    EXPECT_FALSE(logs.matching("[BrisenEngine] sidecar decode failed: ").empty());

    // A file chosen and then turned off before its decode ends publishes nothing.
    e.selectSidecarSubtitle(files.url("/subs/en.srt"));
    EXPECT_EQ(e.activeSubtitleTrackIndex().value(), std::nullopt);
    EXPECT_TRUE(e.isLoadingSubtitles().value());
    e.clearSubtitle();
    spinFor(500ms);
    EXPECT_TRUE(e.subtitleCues().value().empty());
    EXPECT_FALSE(e.isLoadingSubtitles().value());
}

TEST(FacadeSidecarSubtitles, TheNativeStoreFillServesTheOverlayWithoutASecondDownload)
{
    EngineLogCapture logs;
    SidecarServer files;
    FacadeRig rig(FacadeRig::Player::fake);
    auto& e = *rig.engine;
    brisen::LoadOptions options;
    options.prepareNativeSubtitles = true;
    options.externalSubtitles = {ExternalSubtitleTrack(files.url("/subs/en.srt"), std::nullopt, std::string("eng"))};
    ASSERT_TRUE(subtitleLoadPlays(rig, rig.load(mediaFixture("h264-aac.mp4").string(), options)));
    ASSERT_EQ(e.playbackBackend().value(), PlaybackBackend::native);
    ASSERT_EQ(e.nativeSubtitleTracks().value().size(), 1u) << "the file is a rendition";
    ASSERT_TRUE(files.server.waitForRequests("/subs/en.srt", 1, 10s));
    const auto fetches = [&] { return files.server.requests("/subs/en.srt").size(); };
    // The fill marks the store finished once the file was read whole. (A selection made before
    // that downloads the file itself, so the test selects only once the store is finished.)
    auto* session = e.nativeSessionForTesting();
    ASSERT_NE(session, nullptr);
    const auto store =
        std::dynamic_pointer_cast<brisen::NativeSubtitleCueStore>(session->nativeSubtitleCueStores().back());
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(waitUntil([&] { return store->isFinished(); }, 15s));
    const auto afterFill = fetches();
    e.selectSubtitleTrack(100000);
    EXPECT_TRUE(waitUntil(
        [&] {
            return !logs.matching("[BrisenEngine] external subtitle backfilled from finished store: id=100000 cues=3")
                        .empty();
        },
        5s));
    EXPECT_EQ(subtitleCueLines(e.subtitleCues().value()), kSubRipLines);
    EXPECT_FALSE(e.isLoadingSubtitles().value());
    spinFor(200ms);
    EXPECT_EQ(fetches(), afterFill) << "the overlay reused the store";
}
