// Native subtitle selection over a scripted player: the names and option matching, which stream
// is selected, the pre-fill wait, the check and its retries, the newest-selection rule, picture in
// picture and the re-anchor after a jump.
#include "engine/Subtitles/NativeSubtitleSelection.h"
#include "platform/Media/FakePlayerBackend.h"
#include "platform/Media/SystemPlayer.h"
#include "tests/support/EngineLogCapture.h"
#include "tests/support/EventLoop.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace brisen;
using namespace std::chrono_literals;
using vezl::test::EngineLogCapture;
using vezl::test::waitUntil;

namespace {

// A scripted host for both readers and selection. Row i names stream 2 + i and track i, with the
// given language. The fake backend is owned by the player, and its raw pointer is kept so streams,
// preroll and sent selections can be scripted and inspected.
struct SelectionRig final : NativeSubtitleReaderHost, NativeSubtitleSelectionHost {
    plat::FakePlayerBackend* backend = nullptr;
    std::unique_ptr<plat::SystemPlayer> player;
    std::vector<NativeSubtitleRow> rows;
    std::vector<NativeSubtitleTrack> tracks;
    std::optional<int64_t> active;
    double playhead = 0;
    bool session = true;
    std::shared_ptr<NativeSubtitleReaders> readers;
    std::shared_ptr<NativeSubtitleSelection> selection;

    explicit SelectionRig(std::vector<std::optional<std::string>> languages,
                          NativeSubtitleSelectionTimings timings = quick())
    {
        auto fake = std::make_unique<plat::FakePlayerBackend>();
        // The pointer is taken before ownership moves into the player, and stays valid for as long
        // as the player lives.
        backend = fake.get();
        player = std::make_unique<plat::SystemPlayer>(std::move(fake));
        for (size_t i = 0; i < languages.size(); ++i) {
            // The last field is false, so no row is forced; the name test shows that field marks
            // forced rows.
            rows.push_back({int64_t(2 + i), std::nullopt, languages[i], false});
            tracks.push_back({int64_t(i), languages[i], "track " + std::to_string(i)});
        }
        // The readers run on their default timings, and only the selection gets the test timings.
        readers = NativeSubtitleReaders::make(*this);
        selection = NativeSubtitleSelection::make(*this, readers, timings);
    }

    // Short polls and deadlines keep selection, retry and re-anchor tests to tens of milliseconds.
    // The 300 ms pre-fill deadline limits how long a selection waits for stores.
    static NativeSubtitleSelectionTimings quick()
    {
        NativeSubtitleSelectionTimings t;
        t.prefillDeadline = 300ms;
        t.prefillPoll = 10ms;
        t.settle = 10ms;
        t.retryInterval = 20ms;
        t.streamListPoll = 10ms;
        t.reanchorDelay = 20ms;
        return t;
    }

    // A current item listing one video stream and a text stream per tag.
    std::shared_ptr<plat::PlayerItem> load(const std::vector<std::string>& tags)
    {
        // Order matters: the item becomes current first, then its streams are announced with no
        // text stream selected (-1), then preroll completes.
        auto item = std::make_shared<plat::PlayerItem>("http://127.0.0.1/master.m3u8");
        player->replaceCurrentItem(item);
        backend->streamsChanged(streams(tags, -1));
        backend->prerolled();
        return item;
    }
    // One selected video stream "v", then text streams "t0", "t1"… tagged in order. `selected`
    // marks the text stream at that index, and -1 marks none.
    static std::vector<plat::MediaStreamInfo> streams(const std::vector<std::string>& tags, int selected)
    {
        plat::MediaStreamInfo video;
        video.kind = plat::MediaStreamInfo::Kind::video;
        video.streamId = "v";
        video.selected = true;
        std::vector<plat::MediaStreamInfo> out{video};
        for (size_t i = 0; i < tags.size(); ++i) {
            plat::MediaStreamInfo text;
            text.kind = plat::MediaStreamInfo::Kind::text;
            text.streamId = "t" + std::to_string(i);
            text.languageCode = tags[i];
            text.selected = int(i) == selected;
            out.push_back(text);
        }
        return out;
    }
    // Whether any selection the player sent named `id`.
    bool everSelected(const std::string& id) const
    {
        // The backend keeps every selection sent to it as a list of stream ids, and this searches
        // all of them.
        return std::any_of(backend->selections.begin(), backend->selections.end(),
                           [&](const auto& ids) { return std::find(ids.begin(), ids.end(), id) != ids.end(); });
    }
    void finish() const
    {
        // An ASSERT in a void helper only leaves the helper, so a timeout fails the test but does
        // not stop the caller.
        ASSERT_TRUE(waitUntil([&] { return selection->lastSelectionTask().isFinished(); }));
    }

    // Readers' host
    SubtitleSourceState subtitleSource() const override { return {}; }
    double sourceTime() const override { return playhead; }
    // Sidecar rows give nullopt, which the readers skip.
    std::vector<std::optional<int64_t>> nativeSubtitleRowStreams() const override
    {
        std::vector<std::optional<int64_t>> out;
        for (const auto& row : rows) out.push_back(row.sourceStreamIndex);
        return out;
    }
    bool nativeSessionRestarting() const override { return false; }
    void setNativeSubtitleRenditionAvailable(bool) override { }
    // Selection's host
    QPointer<plat::SystemPlayer> currentPlayer() const override { return player.get(); }
    std::vector<NativeSubtitleTrack> nativeSubtitleTracks() const override { return tracks; }
    std::vector<NativeSubtitleRow> nativeSubtitleTrackTable() const override { return rows; }
    std::optional<int64_t> activeSubtitleTrackIndex() const override { return active; }
    double currentTime() const override { return playhead; }
    bool hasNativeSession() const override { return session; }
};

// One cue from max(end - 1, 0) to end, so the store's read coverage reaches `end`;
// storeCovering(0) is a zero-length cue at 0.
std::shared_ptr<NativeSubtitleCueStore> storeCovering(double end)
{
    auto store = std::make_shared<NativeSubtitleCueStore>();
    store->append({SubtitleCue{1, std::max(end - 1, 0.0), end, std::string("x")}});
    return store;
}

} // namespace

TEST(NativeSubtitleSelection, RenditionNamesComeFromTheLocaleWithNumberedRepeats)
{
    // Two "en" rows, the second forced; a row identified only by its second field (100000) in
    // "fr"; a row without a language; and one with an unknown tag.
    const std::vector<NativeSubtitleRow> rows{{2, std::nullopt, "en", false},
                                              {3, std::nullopt, "en", true},
                                              {std::nullopt, 100000, "fr", false},
                                              {5, std::nullopt, std::nullopt, false},
                                              {6, std::nullopt, "zz-unknown", false}};
    const auto infos = NativeSubtitleSelection::renditionInfos(rows);
    ASSERT_EQ(infos.size(), 5u);
    EXPECT_FALSE(infos[0].name.empty());
    EXPECT_NE(infos[0].name, "en"); // a name, not the code
    // A repeated language gets " 2" on the second occurrence.
    EXPECT_EQ(infos[1].name, infos[0].name + " 2");
    EXPECT_TRUE(infos[1].isForced);
    EXPECT_NE(infos[2].name, infos[0].name);
    // With no language or an unknown tag the name is "Subtitle" plus the 1-based row position, so
    // rows 3 and 4 give 4 and 5.
    EXPECT_EQ(infos[3].name, "Subtitle 4");
    EXPECT_EQ(infos[4].name, "Subtitle 5");
    EXPECT_EQ(infos[2].language, "fr");

    // The active track matches a row's stream index or its second field; 4 matches no row.
    EXPECT_EQ(NativeSubtitleSelection::ordinalForActiveTrack(100000, rows), 2);
    EXPECT_EQ(NativeSubtitleSelection::ordinalForActiveTrack(3, rows), 1);
    EXPECT_EQ(NativeSubtitleSelection::ordinalForActiveTrack(4, rows), std::nullopt);
}

TEST(NativeSubtitleSelection, OptionIndexMatchesThePrimarySubtagByRank)
{
    using Tags = std::vector<std::optional<std::string>>;
    struct Case {
        std::optional<std::string> language;
        int64_t rank;
        Tags tags;
        std::optional<size_t> expected;
    };
    // Rank counts the options whose primary subtag matches, in order. So "en" rank 1 over fr,
    // en-US, en-GB is index 2, and rank 2 runs past the matches. A three-letter code matches its
    // two-letter form, and "-en" still matches while nil, "-" and "" never do.
    const std::vector<Case> cases{
        {"en", 1, {"fr", "en-US", "en-GB"}, 2},
        {"en", 0, {"fr", "en-US", "en-GB"}, 1},
        {"en", 2, {"fr", "en-US", "en-GB"}, std::nullopt},
        {"ara", 0, {"en", "ar"}, 1}, // synonyms: three letters against two
        {"en", 0, {std::nullopt, "-", "", "-en"}, 3},
        {std::nullopt, 0, {"en"}, std::nullopt},
        {"en", -1, {"en"}, std::nullopt},
        {"en", 0, {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NativeSubtitleSelection::optionIndex(c.language, c.rank, c.tags), c.expected)
            << c.language.value_or("nil") << " rank " << c.rank;
}

TEST(NativeSubtitleSelection, TheSecondRenditionOfALanguageSelectsTheSecondOptionOfThatLanguage)
{
    EngineLogCapture log;
    // Row ordinal 1 is the second "en" row, so it has rank 1 among the English options.
    SelectionRig rig({"en", "en", "fr"});
    auto item = rig.load({"fr", "en-US", "en-GB"});
    // Rank 1 among fr, en-US, en-GB is option 2, stream "t2".
    rig.selection->setSelected(1);
    // The ordinal is stored at once, before the asynchronous selection finishes.
    EXPECT_EQ(rig.selection->reapplyOrdinal(), 1);
    ASSERT_TRUE(waitUntil([&] { return rig.everSelected("t2"); }));
    // The fake reports t2 as selected, so the check succeeds on its first look and no retry
    // follows.
    rig.backend->streamsChanged(SelectionRig::streams({"fr", "en-US", "en-GB"}, 2));
    rig.finish();
    // Selecting turns off the player's automatic choice of media, which could otherwise override
    // it.
    EXPECT_FALSE(rig.player->appliesMediaSelectionCriteriaAutomatically());
    EXPECT_FALSE(rig.everSelected("t1"));
    EXPECT_EQ(log.matching("[BrisenEngine] native subtitle select done: selected=").size(), 1u);
    EXPECT_TRUE(log.matching("[BrisenEngine] native subtitle select retry").empty());
    EXPECT_TRUE(log.matching("[BrisenEngine] native subtitle pre-fill done").empty()); // no reader stores
}

TEST(NativeSubtitleSelection, NoMatchingOptionIsLoggedAndNothingSelected)
{
    struct Case {
        std::vector<std::optional<std::string>> languages;
        int ordinal;
        std::vector<std::string> tags;
        std::string line;
    };
    // Row 1 is "fr", and there is no French option. A row without a language falls back to the
    // option at its position, so ordinal 0 picks t0. Position 1 does not exist among one option.
    // Ordinal 4 has no row, so its language is logged as "?".
    const std::vector<Case> cases{
        {{"en", "fr"}, 1, {"en"}, "ordinal=1 lang=fr groupOpts=1"},
        {{std::nullopt}, 0, {"en"}, ""}, // no language: the option at the same position
        {{std::nullopt, std::nullopt}, 1, {"en"}, "ordinal=1 lang=nil groupOpts=1"},
        {{"en"}, 4, {"en"}, "ordinal=4 lang=? groupOpts=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EngineLogCapture log;
        SelectionRig rig(c.languages);
        rig.load(c.tags);
        rig.selection->setSelected(c.ordinal);
        rig.finish();
        const auto lines = log.matching("[BrisenEngine] native subtitle select: no matching option for ");
        if (c.line.empty()) {
            EXPECT_TRUE(lines.empty());
            EXPECT_TRUE(rig.everSelected("t0"));
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], "[BrisenEngine] native subtitle select: no matching option for " + c.line);
            EXPECT_FALSE(rig.everSelected("t0"));
        }
    }
}

TEST(NativeSubtitleSelection, ASelectionThatDoesNotTakeIsRetriedUntilTheItemChanges)
{
    EngineLogCapture log;
    SelectionRig rig({"en"});
    rig.load({"en"});
    // The fake never reports t0 as selected, so every check fails.
    rig.selection->setSelected(0);
    rig.finish();
    // Exactly four retries, then the selection gives up, with nothing reported as selected.
    EXPECT_EQ(log.matching("[BrisenEngine] native subtitle select retry #").size(), 4u);
    EXPECT_EQ(log.last("[BrisenEngine] native subtitle select retry #"),
              "[BrisenEngine] native subtitle select retry #4: selected=nil");

    auto timings = SelectionRig::quick();
    // A 1 s retry interval leaves room to change the item between the first and second retries.
    timings.retryInterval = 1000ms;
    SelectionRig changing({"en"}, timings);
    EngineLogCapture second;
    changing.load({"en"});
    changing.selection->setSelected(0);
    ASSERT_TRUE(waitUntil([&] { return !second.matching("[BrisenEngine] native subtitle select retry #1").empty(); }));
    // A new current item ends the retry loop after the first retry.
    changing.load({"en"}); // another item becomes current
    changing.finish();
    EXPECT_EQ(second.matching("[BrisenEngine] native subtitle select retry #").size(), 1u);
}

TEST(NativeSubtitleSelection, ANewerSelectionKeepsAnOlderOneFromSelecting)
{
    // A 2 s pre-fill deadline keeps the English selection waiting long after the newer one is
    // made.
    SelectionRig rig({"en", "ar"}, [] {
        auto t = SelectionRig::quick();
        t.prefillDeadline = 2s;
        return t;
    }());
    // The English store never fills, so its selection waits in the pre-fill.
    rig.readers->setParams(
        NativeSubtitleReaders::Params{"film.mkv", {std::make_shared<NativeSubtitleCueStore>(), storeCovering(1000)}});
    rig.load({"en", "ar"});
    rig.selection->setSelected(0);
    // A handle to the first task is kept, so its outcome can be checked after the newer selection
    // replaces it.
    const auto english = rig.selection->lastSelectionTask();
    vezl::test::spinFor(50ms);
    // Selecting nullopt turns subtitles off, and it is the newer selection.
    rig.selection->setSelected(std::nullopt);
    rig.finish();
    ASSERT_TRUE(waitUntil([&] { return english.isFinished(); }, 5s));
    // The older task finishes without ever sending its English selection.
    EXPECT_FALSE(rig.everSelected("t0"));
    EXPECT_EQ(rig.selection->reapplyOrdinal(), std::nullopt);
}

TEST(NativeSubtitleSelection, PrefillWaitsForCoverageAndGivesUpOnAStoreThatStopsGrowing)
{
    struct Case {
        const char* name;
        std::shared_ptr<NativeSubtitleCueStore> store;
        std::chrono::milliseconds atLeast;
        std::chrono::milliseconds below;
        std::string line;
    };
    // Bounds far apart, so a loaded machine cannot blur which wait happened.
    const std::vector<Case> cases{
        {"covered already", storeCovering(300), 0ms, 1000ms,
         "[BrisenEngine] native subtitle pre-fill done: readMax=300.0 target=250.0 cues=1"},
        // Six looks without growth after it had cues.
        {"stalled", storeCovering(30), 50ms, 1000ms,
         "[BrisenEngine] native subtitle pre-fill done: readMax=30.0 target=250.0 cues=1"},
        // Never any cue: the whole deadline.
        {"empty", std::make_shared<NativeSubtitleCueStore>(), 2000ms, 8000ms,
         "[BrisenEngine] native subtitle pre-fill done: readMax=0.0 target=250.0 cues=0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineLogCapture log;
        auto timings = SelectionRig::quick();
        timings.prefillDeadline = 2000ms;
        SelectionRig rig({"en"}, timings);
        rig.playhead = 10;
        // There is one store for the single row.
        rig.readers->setParams(NativeSubtitleReaders::Params{"film.mkv", {c.store}});
        rig.load({"en"});
        const auto start = std::chrono::steady_clock::now();
        rig.selection->setSelected(0);
        // The selection is sent only after the pre-fill, so the time until t0 appears measures the
        // wait.
        ASSERT_TRUE(waitUntil([&] { return rig.everSelected("t0"); }, 10s));
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_GE(waited, c.atLeast);
        EXPECT_LT(waited, c.below);
        EXPECT_EQ(log.matching("[BrisenEngine] native subtitle pre-fill done").size(), 1u);
        EXPECT_TRUE(log.has(c.line)) << log.last("[BrisenEngine] native subtitle pre-fill done");
        rig.readers->cancel();
        rig.finish();
    }
}

TEST(NativeSubtitleSelection, PictureInPictureFollowsTheActiveSubtitle)
{
    SelectionRig rig({"en", "ar"});
    rig.load({"en", "ar"});
    // Stream 3 belongs to the second row (rows name streams 2 and 3).
    rig.active = 3; // the stream of the second row
    rig.selection->setForPiP(true);
    // In picture in picture the ordinal follows the active track, so it is 1.
    EXPECT_EQ(rig.selection->reapplyOrdinal(), 1);
    ASSERT_TRUE(waitUntil([&] { return rig.everSelected("t1"); }));
    rig.finish();

    rig.selection->setForPiP(false);
    EXPECT_EQ(rig.selection->reapplyOrdinal(), std::nullopt);
    rig.finish();
    const auto& last = rig.backend->selections.back();
    // The off selection keeps only the video stream.
    EXPECT_EQ(last, (std::vector<std::string>{"v"})); // subtitles off

    // Stream 9 belongs to no row, so there is nothing to reapply.
    rig.active = 9; // no rendition of its own
    rig.selection->setForPiP(true);
    EXPECT_EQ(rig.selection->reapplyOrdinal(), std::nullopt);
}

TEST(NativeSubtitleSelection, AJumpOutsideWhatTheReadersCoverRestartsThem)
{
    const std::string film = vezl::test::mediaFixture("arabic-english-subs-12s.mkv").string();
    struct Case {
        const char* name;
        std::optional<int> ordinal;
        double coveredTo; // end of the store's cues
        double playhead;
        bool reanchors;
    };
    // Without a selected rendition even a far jump does nothing, while cancelled readers re-anchor
    // even at a playhead inside the store's cues.
    const std::vector<Case> cases{
        {"no rendition selected", std::nullopt, 0, 500, false},
        {"the readers were stopped", 0, 100, 50, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineLogCapture log;
        SelectionRig rig({"en"});
        rig.readers->setParams(NativeSubtitleReaders::Params{film, {storeCovering(c.coveredTo)}});
        rig.selection->setSelected(c.ordinal); // no player item: only the readers
        // The readers are stopped before the jump, so no run covers it.
        rig.readers->cancel();
        rig.playhead = c.playhead;
        rig.selection->scheduleReanchor();
        if (c.reanchors)
            EXPECT_TRUE(waitUntil(
                [&] { return !log.matching("[BrisenEngine] native subtitle readers re-anchoring: ").empty(); }));
        else
            vezl::test::spinFor(200ms);
        EXPECT_EQ(!log.matching("[BrisenEngine] native subtitle readers re-anchoring: ").empty(), c.reanchors);
        // A run exists only if the re-anchor restarted the readers.
        EXPECT_EQ(rig.readers->hasRun(), c.reanchors);
    }

    // Inside the coverage of running readers nothing happens; a burst of jumps is checked once.
    EngineLogCapture log;
    SelectionRig rig({"en"});
    // Row 0 points at stream 3, the English stream of the fixture.
    rig.rows[0].sourceStreamIndex = 3;
    const auto store = storeCovering(0);
    rig.readers->setParams(NativeSubtitleReaders::Params{film, {store}});
    rig.playhead = 4;
    rig.selection->setSelected(0); // lazy readers from the playhead: coverage from 2 s
    ASSERT_TRUE(
        waitUntil([&] { return rig.readers->coverageStart().has_value() && store->coverageEndSeconds() > 11.5; }));
    // Three jumps inside coverage, from 2 s to about 11.5 s, must not re-anchor.
    for (int i = 0; i < 3; ++i) rig.selection->scheduleReanchor();
    vezl::test::spinFor(100ms);
    EXPECT_TRUE(log.matching("[BrisenEngine] native subtitle readers re-anchoring: ").empty());
    rig.playhead = 0; // not 5 s before the readers' start (2 s)
    rig.selection->scheduleReanchor();
    vezl::test::spinFor(100ms);
    EXPECT_TRUE(log.matching("[BrisenEngine] native subtitle readers re-anchoring: ").empty());
    // 200 s is far past coverage, and the three calls of the burst must produce one re-anchor.
    rig.playhead = 200;
    for (int i = 0; i < 3; ++i) rig.selection->scheduleReanchor();
    ASSERT_TRUE(
        waitUntil([&] { return !log.matching("[BrisenEngine] native subtitle readers re-anchoring: ").empty(); }));
    vezl::test::spinFor(100ms);
    EXPECT_EQ(log.matching("[BrisenEngine] native subtitle readers re-anchoring: ").size(), 1u);
    // readMax is 11.52 rather than 11.5 because of the container's small start offset.
    EXPECT_EQ(log.last("[BrisenEngine] native subtitle readers re-anchoring: "),
              "[BrisenEngine] native subtitle readers re-anchoring: playhead 200.00s outside coverage (start=2.00 "
              "readMax=11.52); replaying selection ordinal=0");
}
