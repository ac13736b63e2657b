// The facade's native subtitle readers and rendition selection over a real remux session played by
// a fake system player: a load with eager readers leaves embedded renditions to the pump's tap,
// a selection starts readers that fill every embedded rendition's store and picks the chosen
// language among the player's subtitle streams, the player's cues reach the overlay, and a stop
// forgets the readers and the selection.
#include "tests/engine/Facade/FacadeSubtitleKit.h"

#include "engine/Subtitles/NativeSubtitleCueStore.h"
#include "engine/Subtitles/NativeSubtitleReaders.h"
#include "engine/Subtitles/NativeSubtitleSelection.h"
#include "engine/Video/Session/HLSRemuxSession.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

using brisen::PlaybackBackend;
using namespace vezl::test;
using namespace std::chrono_literals;

namespace {

plat::MediaStreamInfo textStream(const std::string& id, const std::string& language)
{
    plat::MediaStreamInfo info;
    info.kind = plat::MediaStreamInfo::Kind::text;
    info.streamId = id;
    info.languageCode = language;
    info.title = language;
    return info;
}

// Runs the engine's timed steps (the pre-fill polls, the settle and the retries) until the last
// selection task has ended.
bool selectionEnds(FacadeRig& rig)
{
    auto& selection = rig.engine->nativeSubtitleSelectionForTesting();
    return waitUntil(
        [&] {
            rig.scheduler.advance(100ms);
            return selection.lastSelectionTask().isFinished();
        },
        30s);
}

// The text stream the fake player was last told to show, empty when none.
std::string chosenTextStream(const plat::FakePlayerBackend& backend)
{
    if (backend.selections.empty()) return {};
    for (const auto& id : backend.selections.back())
        if (id.rfind("text-", 0) == 0) return id;
    return {};
}

} // namespace

TEST(FacadeNativeReaders, SelectionsStartReadersThatFillTheRenditionsAndPickTheLanguage)
{
    EngineLogCapture logs;
    FacadeRig rig(FacadeRig::Player::fake);
    auto& e = *rig.engine;
    brisen::LoadOptions options;
    options.prepareNativeSubtitles = true;
    options.eagerNativeSubtitleReaders = true;
    ASSERT_TRUE(subtitleLoadPlays(rig, rig.load(mediaFixture("arabic-english-subs-12s.mkv").string(), options)));
    ASSERT_EQ(e.playbackBackend().value(), PlaybackBackend::native);
    const auto tracks = e.nativeSubtitleTracks().value();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].language, std::optional<std::string>("ara"));
    EXPECT_EQ(tracks[1].language, std::optional<std::string>("eng"));

    // Embedded renditions are fed by the pump's tap: the eager readers stay off.
    auto& readers = e.nativeSubtitleReadersForTesting();
    EXPECT_TRUE(
        logs.has("[BrisenEngine] pump tap active; eager readers skipped (lazy reader covers the select burst)"));
    EXPECT_FALSE(readers.hasRun());
    ASSERT_TRUE(readers.params().has_value());
    ASSERT_EQ(readers.params()->stores.size(), 2u);

    // The player lists the session's renditions in another order than the facade.
    ASSERT_NE(rig.backend, nullptr);
    rig.backend->streamsChanged({textStream("text-en", "eng"), textStream("text-ar", "ara")});

    e.setNativeSubtitleSelected(0);
    EXPECT_TRUE(readers.hasRun()) << "a selection starts windowed readers at once";
    EXPECT_FALSE(readers.runToEOF());
    ASSERT_TRUE(selectionEnds(rig));
    EXPECT_EQ(chosenTextStream(*rig.backend), "text-ar");
    EXPECT_EQ(e.nativeSubtitleSelectionForTesting().reapplyOrdinal(), std::optional<int>(0));

    // The run reads both embedded streams to the end of the short film into their stores.
    ASSERT_TRUE(waitUntil(
        [&] {
            return logs.has("[BrisenEngine] native subtitle readers exited (cancelled=false)"
                            " totalCues=12 readToEOF=false");
        },
        20s));
    EXPECT_EQ(logs.matching("[BrisenEngine] native subtitle readers started: streams=[2, 3] startAt=").size(), 1u);
    for (const auto& store : readers.params()->stores) EXPECT_EQ(store->cueCount(), 6u);
    EXPECT_TRUE(e.nativeSubtitleRenditionAvailable().value());

    // A second selection finds the run's handle and starts no second run.
    e.setNativeSubtitleSelected(1);
    ASSERT_TRUE(selectionEnds(rig));
    EXPECT_EQ(chosenTextStream(*rig.backend), "text-en");
    EXPECT_EQ(logs.matching("[BrisenEngine] native subtitle readers started:").size(), 1u);

    // The player's cue of the chosen rendition is what the overlay shows while no overlay track
    // is selected.
    rig.backend->textCue("line 3", 6.5, 1.0);
    EXPECT_EQ(subtitleCueLines(e.subtitleCues().value()), std::vector<std::string>{"6.5-7.5 line 3"});

    e.stop();
    EXPECT_FALSE(readers.hasRun());
    EXPECT_FALSE(readers.params().has_value());
    EXPECT_EQ(e.nativeSubtitleSelectionForTesting().reapplyOrdinal(), std::nullopt);
    EXPECT_FALSE(e.nativeSubtitleRenditionAvailable().value());
}
