// Closed captions through the facade: a native session over H.264 with a CEA-608 track arms the
// caption tap, whose snapshots become the caption list, the caption rendition's cue store and,
// while the caption track is the primary subtitle, the primary cues; a seek starts them over.
#include "tests/engine/Facade/FacadeSubtitleKit.h"

#include "engine/Native/SystemPlayerHost.h"
#include "engine/Subtitles/NativeSubtitleCueStore.h"
#include "engine/Video/Session/HLSRemuxSession.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

using brisen::PlaybackBackend;
using namespace vezl::test;
using namespace std::chrono_literals;

namespace {

// Pop-on "HI" shown at 1 s and erased at 2 s; roll-up "AB" from 3 s, its end still provisional.
const std::vector<std::string> kCaptionLines = {"1.0-2.0 HI", "3.0-15.0 AB"};

bool captionsShow(brisen::BrisenEngine& e, const std::vector<std::string>& lines)
{
    return waitUntil([&] { return subtitleCueLines(e.closedCaptionCues()) == lines; }, 15s);
}

} // namespace

TEST(FacadeCaptions, TheCaptionTrackOfANativeSessionBecomesCuesEverywhere)
{
    EngineLogCapture logs;
    FacadeRig rig(FacadeRig::Player::fake);
    auto& e = *rig.engine;
    brisen::LoadOptions options;
    options.prepareNativeSubtitles = true;
    ASSERT_TRUE(subtitleLoadPlays(rig, rig.load(mediaFixture("h264-cc608.mov").string(), options)));
    ASSERT_EQ(e.playbackBackend().value(), PlaybackBackend::native);
    const auto tracks = e.subtitleTracks().value();
    ASSERT_EQ(tracks.size(), 1u);
    const int caption = static_cast<int>(tracks[0].id);
    EXPECT_TRUE(e.activeSubtitleStreamIsClosedCaption(caption)) << tracks[0].codec;
    EXPECT_FALSE(e.activeSubtitleStreamIsClosedCaption(0)) << "the video stream";
    EXPECT_TRUE(logs.has("[BrisenEngine] CC tap armed on source stream=" + std::to_string(caption)));

    // Not selected: the caption list and the rendition's store follow the tap, the overlay not.
    ASSERT_TRUE(captionsShow(e, kCaptionLines));
    EXPECT_TRUE(e.subtitleCues().value().empty());
    const auto published = e.nativeSubtitleTracks().value();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].displayName, "Closed Captions");
    auto* session = e.nativeSessionForTesting();
    ASSERT_NE(session, nullptr);
    const auto store =
        std::dynamic_pointer_cast<brisen::NativeSubtitleCueStore>(session->nativeSubtitleCueStores().back());
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(subtitleCueLines(store->snapshotCues()), kCaptionLines);

    // Selected: the snapshot at once, no reader.
    e.selectSubtitleTrack(caption);
    EXPECT_TRUE(e.isSubtitleActive().value());
    EXPECT_FALSE(e.isLoadingSubtitles().value());
    EXPECT_EQ(e.activeSubtitleTrackIndex().value(), std::optional<int>(caption));
    EXPECT_EQ(subtitleCueLines(e.subtitleCues().value()), kCaptionLines);

    // A seek drops the captions of the old position. Made before the player reports its
    // duration, it would only be held (a slow machine gets here that early).
    ASSERT_TRUE(waitUntil([&] { return e.nativeHostForTesting()->isReady.value(); }, 10s));
    auto seek = startCapture(e.seek(0.5));
    ASSERT_TRUE(waitUntil([&] { return seek->done; }, 10s));
    EXPECT_TRUE(e.subtitleCues().value().empty());
    EXPECT_TRUE(e.closedCaptionCues().empty());
    EXPECT_TRUE(e.isSubtitleActive().value());
}

TEST(FacadeCaptions, ANewSessionWithoutCaptionsDisarmsTheTap)
{
    FacadeRig rig(FacadeRig::Player::fake);
    auto& e = *rig.engine;
    ASSERT_TRUE(subtitleLoadPlays(rig, rig.load(mediaFixture("h264-cc608.mov").string())));
    ASSERT_TRUE(captionsShow(e, kCaptionLines));
    ASSERT_TRUE(subtitleLoadPlays(rig, rig.load(mediaFixture("mov-text.mp4").string())));
    EXPECT_TRUE(e.closedCaptionCues().empty());
    spinFor(300ms);
    EXPECT_TRUE(e.closedCaptionCues().empty()) << "no snapshot of the old tap arrives late";
    const int text = static_cast<int>(e.subtitleTracks().value().at(0).id);
    EXPECT_FALSE(e.activeSubtitleStreamIsClosedCaption(text));
}
