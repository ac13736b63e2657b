/*
 * Tests SubtitleCueMerge on plain cue vectors, each scenario with its own PGSStaleArrivalGate.
 * applyEventMutations takes an event, the cue list, the gate, the playhead and a window; it
 * inserts cues in order, holds bitmap cues that arrive late, and cuts bitmap cues at a trim time.
 * pruneOldSubtitleCues drops cues that ended more than the window before the playhead.
 */
#include "engine/Subtitles/SubtitleCueMerge.h"

#include <gtest/gtest.h>

using namespace brisen;
using Event = SubtitleCueMerge::SubtitleEvent;

namespace {

SubtitleCue text(int64_t id, double start, double end) { return {id, start, end, std::string("t")}; }
SubtitleCue image(int64_t id, double start, double end) { return {id, start, end, SubtitleImage{}}; }

std::vector<int64_t> ids(const std::vector<SubtitleCue>& cues)
{
    std::vector<int64_t> out;
    for (const auto& c : cues) out.push_back(c.id);
    return out;
}

// Builds a bitmap event: the flag is true and trim is the optional clear time that cuts earlier
// images.
Event pgs(std::vector<SubtitleCue> cues, std::optional<double> trim) { return Event{std::move(cues), true, trim}; }

} // namespace

TEST(SubtitleCueMerge, InsertsInStartOrderWithLaterArrivalsFirstOnTies)
{
    std::vector<SubtitleCue> cues;
    PGSStaleArrivalGate gate;
    // The first event brings two cues out of order; the result 2, 4, 3, 1 puts cue 3 ahead of cue
    // 1, which shares its start of 5 but arrived earlier.
    SubtitleCueMerge::applyEventMutations(Event{{text(1, 5, 6), text(2, 1, 2)}, false, {}}, cues, gate, 0, 300);
    SubtitleCueMerge::applyEventMutations(Event{{text(3, 5, 7)}, false, {}}, cues, gate, 0, 300);
    SubtitleCueMerge::applyEventMutations(Event{{text(4, 3, 4)}, false, {}}, cues, gate, 0, 300);
    EXPECT_EQ(ids(cues), (std::vector<int64_t>{2, 4, 3, 1}));
}

// Bitmap cues that arrive after their time (a reader catching up after a seek) are held until
// the next clear tells how long they last; then only what is on screen now is shown.
TEST(SubtitleCueMerge, StaleBitmapCuesAreHeldUntilTheNextTrim)
{
    struct Case {
        const char* name;
        double trim;
        std::vector<int64_t> shown;
        double end;
    };
    const Case cases[] = {
        {"trim after the playhead shows it, cut at the trim", 103, {1}, 103},
        {"trim after its own end keeps its end", 130, {1}, 120},
        {"trim at the playhead discards it", 100, {}, 0},
        {"trim before the playhead discards it", 98, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SubtitleCue> cues;
        PGSStaleArrivalGate gate;
        // The cue starts at 94 with the playhead at 100, 6 s behind, so the gate holds it.
        SubtitleCueMerge::applyEventMutations(pgs({image(1, 94, 120)}, 94), cues, gate, 100, 300);
        EXPECT_TRUE(cues.empty()) << "held, not shown";
        ASSERT_EQ(gate.heldCues.size(), 1u);
        SubtitleCueMerge::applyEventMutations(pgs({}, c.trim), cues, gate, 100, 300);
        EXPECT_EQ(ids(cues), c.shown);
        if (!cues.empty()) {
            EXPECT_EQ(cues[0].endTime, c.end);
        }
        EXPECT_TRUE(gate.heldCues.empty());
    }

    std::vector<SubtitleCue> cues;
    PGSStaleArrivalGate gate;
    SubtitleCueMerge::applyEventMutations(pgs({image(1, 94, 120), image(2, 95, 120)}, 94), cues, gate, 100, 300);
    // Cue 2 at 95 is exactly 5 s behind and counts as on time, which lets cue 1 at 94 through with
    // it.
    EXPECT_EQ(ids(cues), (std::vector<int64_t>{1, 2})) << "one cue on time (exactly 5 s behind) shows both";
    SubtitleCueMerge::applyEventMutations(Event{{text(3, 10, 11)}, false, {}}, cues, gate, 100, 300);
    EXPECT_EQ(cues.size(), 3u) << "text is never held";
}

TEST(SubtitleCueMerge, ATrimCutsOnlyTheBitmapCuesSpanningIt)
{
    std::vector<SubtitleCue> cues{image(1, 1, 5), text(2, 2, 9), image(3, 3, 8), image(4, 6, 9)};
    PGSStaleArrivalGate gate;
    // Trim at 6: cue 3 (3 to 8) is cut to 6, cue 1 ended at 5, and cue 4 starts at 6 so it is left
    // whole.
    SubtitleCueMerge::applyEventMutations(pgs({}, 6), cues, gate, 6, 300);
    EXPECT_EQ(cues[0].endTime, 5) << "ends before the trim";
    EXPECT_EQ(cues[1].endTime, 9) << "text is not cut";
    EXPECT_EQ(cues[2].endTime, 6) << "spans the trim";
    EXPECT_EQ(cues[3].endTime, 9) << "starts exactly at the trim";
    SubtitleCueMerge::applyEventMutations(pgs({}, 9), cues, gate, 6, 300);
    EXPECT_EQ(cues[3].endTime, 9) << "a trim at its end leaves it";
}

TEST(SubtitleCueMerge, PrunesCuesEndedLongBeforeThePlayhead)
{
    std::vector<SubtitleCue> cues{text(1, 90, 99), text(2, 95, 100), text(3, 390, 410)};
    // 250 minus the 300 s window is below zero, so no end time is old enough.
    SubtitleCueMerge::pruneOldSubtitleCues(cues, 250, 300);
    EXPECT_EQ(cues.size(), 3u) << "nothing goes in the first five minutes";
    // Cutoff 400 − 300 = 100: cue 1 ended at 99 and goes, cue 2 ended at 100 and stays.
    SubtitleCueMerge::pruneOldSubtitleCues(cues, 400, 300);
    EXPECT_EQ(ids(cues), (std::vector<int64_t>{2, 3}));
}
