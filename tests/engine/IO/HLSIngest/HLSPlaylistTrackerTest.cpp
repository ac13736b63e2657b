/*
 * Feeds HLSPlaylistTracker one media playlist refresh after another and checks, after each call to
 * newSegments, the segments returned, nextSequence and emptyRefreshCount. The scenarios cover
 * joining near the live edge, following a window as it moves, repeated windows, numbering that
 * restarts lower, and late copies that overlap the last window. A second test checks that the
 * caller's playlist stays unmodified, that a join limit of zero still advances the sequence, and
 * that a rejoin across the whole int64 range works.
 */
#include "engine/IO/HLSIngest/HLSPlaylistTracker.h"

#include <gtest/gtest.h>

#include <string>

using brisen::HLSMediaPlaylist;
using brisen::HLSPlaylistTracker;

namespace {

// A window of `count` segments numbered from `sequence`, each named after its number.
HLSMediaPlaylist window(std::int64_t sequence, int count, double segmentSeconds, double targetDuration)
{
    // Segments never carry a discontinuity or a crypt, so any "|" in the results comes from the
    // tracker.
    HLSMediaPlaylist p;
    p.targetDuration = targetDuration;
    p.mediaSequence = sequence;
    for (int i = 0; i < count; ++i)
        p.segments.push_back({"s" + std::to_string(sequence + i), segmentSeconds, false, std::nullopt});
    return p;
}

// One refresh: the playlist handed in and the tracker's expected answer and counters after it.
struct Refresh {
    HLSMediaPlaylist playlist;
    std::string expected; // returned names, "|" marks a discontinuity before the next one
    std::int64_t nextSequence;
    std::int64_t emptyRefreshCount;
};

std::string names(const std::vector<brisen::HLSMediaSegment>& segments)
{
    std::string out;
    for (const auto& s : segments)
        out += (out.empty() ? "" : " ") + std::string(s.discontinuityBefore ? "|" : "") + s.uri;
    return out;
}

} // namespace

TEST(HLSPlaylistTracker, JoinsNearTheLiveEdgeThenFollowsAndRejoins)
{
    // In the first scenario, window(100,5) returns s103 s104 and sets nextSequence to 105.
    // Repeating that window returns nothing and counts one empty refresh. Moving the window by one
    // returns s105 and resets the count. A jump to 120 rejoins near the edge with "|" on the first
    // segment returned. window(125,3) starts exactly at nextSequence, so all three segments follow
    // without a mark.
    const std::pair<const char*, std::vector<Refresh>> scenarios[] = {
        {"4 s segments: two reach max(8, 6); repeats are empty, the next segment resets the count",
         {{window(100, 5, 4, 4), "s103 s104", 105, 0},
          {window(100, 5, 4, 4), "", 105, 1},
          {window(101, 5, 4, 4), "s105", 106, 0},
          {window(120, 5, 4, 4), "|s123 s124", 125, 0},
          {window(125, 3, 4, 4), "s125 s126 s127", 128, 0}}},
        {"2 s segments: the count limit stops the join at three (6 s)", {{window(0, 6, 2, 2), "s3 s4 s5", 6, 0}}},
        {"10 s segments: two reach 15", {{window(7, 4, 10, 10), "s9 s10", 11, 0}}},
        {"a single segment is joined", {{window(50, 1, 2, 2), "s50", 51, 0}}},
        {"two short segments: the whole playlist", {{window(50, 2, 2, 2), "s50 s51", 52, 0}}},
        {"a rejoin after falling behind with long segments takes one",
         {{window(0, 3, 10, 6), "s2", 3, 0}, {window(0, 3, 10, 6), "", 3, 1}, {window(9, 3, 20, 6), "|s11", 12, 0}}},
        {"numbering restarted below the last window: joined afresh, then followed",
         {{window(500, 3, 6, 6), "s501 s502", 503, 0},
          {window(500, 3, 6, 6), "", 503, 1},
          {window(0, 3, 6, 6), "|s1 s2", 3, 0},
          {window(1, 3, 6, 6), "s3", 4, 0},
          {window(1, 3, 6, 6), "", 4, 1}}},
        {"restarted with an empty window, then its first segment",
         {{window(500, 3, 6, 6), "s501 s502", 503, 0},
          {window(0, 0, 6, 6), "", 0, 0},
          {window(0, 1, 6, 6), "s0", 1, 0}}},
        {"a late copy overlapping the last window is only empty",
         {{window(500, 3, 6, 6), "s501 s502", 503, 0},
          {window(498, 3, 6, 6), "", 503, 1},
          {window(499, 3, 6, 6), "", 503, 2},
          {window(501, 3, 6, 6), "s503", 504, 0}}},
    };
    for (const auto& [name, refreshes] : scenarios) {
        SCOPED_TRACE(name);
        // A fresh tracker per scenario keeps counters from leaking between scenarios.
        HLSPlaylistTracker tracker;
        for (std::size_t i = 0; i < refreshes.size(); ++i) {
            SCOPED_TRACE("refresh " + std::to_string(i));
            const auto& r = refreshes[i];
            EXPECT_EQ(names(tracker.newSegments(r.playlist)), r.expected);
            EXPECT_EQ(tracker.nextSequence, r.nextSequence);
            EXPECT_EQ(tracker.emptyRefreshCount, r.emptyRefreshCount);
            // isFirstLoad is expected to be false after every call, including the first.
            EXPECT_FALSE(tracker.isFirstLoad);
        }
    }
}

TEST(HLSPlaylistTracker, KeepsThePlaylistItIsGivenUntouchedAndSurvivesExtremeNumbers)
{
    HLSPlaylistTracker tracker;
    const auto first = window(0, 3, 2, 2);
    tracker.newSegments(first);
    const auto moved = window(10, 3, 2, 2);
    // The jump from nextSequence 3 to a window at 10 is a rejoin. Three 2 s segments are returned
    // whole, and the first is marked.
    EXPECT_EQ(names(tracker.newSegments(moved)), "|s10 s11 s12");
    EXPECT_FALSE(moved.segments.front().discontinuityBefore); // marked on the returned copy only

    HLSPlaylistTracker nothing;
    // Joining returns no segments, yet nextSequence still moves to the window's end: 4 + 3 = 7.
    nothing.maxJoinSegments = 0;
    EXPECT_EQ(names(nothing.newSegments(window(4, 3, 2, 2))), "");
    EXPECT_EQ(nothing.nextSequence, 7);

    // A window far below the last one, at the other end of the number range: joined afresh.
    HLSPlaylistTracker far;
    // This window ends at INT64_MAX, so nextSequence becomes INT64_MAX, and the jump to INT64_MIN
    // must not overflow when it is compared.
    far.newSegments(window(INT64_MAX - 3, 3, 2, 2));
    EXPECT_EQ(names(far.newSegments(window(INT64_MIN, 3, 2, 2))),
              "|s" + std::to_string(INT64_MIN) + " s" + std::to_string(INT64_MIN + 1) + " s" +
                  std::to_string(INT64_MIN + 2));
    EXPECT_EQ(far.nextSequence, INT64_MIN + 3);
    EXPECT_EQ(far.emptyRefreshCount, 0);
}
