#include "engine/Video/SegmentPlan.h"
#include "engine/Video/VODSegmentCutter.h"

#include "tests/engine/Video/MediaInput.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <limits>

using namespace brisen;
using vezl::test::mediaFixture;
using vezl::test::MediaInput;

namespace {

constexpr AVRational k90k{1, 90000};
constexpr AVRational kMs{1, 1000};

std::vector<int64_t> indexedKeyframes(AVStream* stream)
{
    std::vector<int64_t> keyframes;
    for (int i = 0; i < avformat_index_get_entries_count(stream); ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(stream, i);
        if (e->flags & AVINDEX_KEYFRAME) keyframes.push_back(e->timestamp);
    }
    return keyframes;
}

} // namespace

TEST(SegmentPlan, TrustsAKeyframeIndexOnlyWithEnoughCoverageAndNoWideGap)
{
    struct Case {
        const char* name;
        std::vector<int64_t> keyframes;
        AVRational tb;
        double duration;
        bool trusted;
    };
    const std::vector<Case> cases = {
        {"worked example", {0, 90000, 180000, 360000, 450000}, k90k, 6.0, true},
        {"unsorted", {450000, 0, 360000, 90000, 180000}, k90k, 6.0, true},
        {"3.5 s coverage", {0, 1000, 3500}, kMs, 10.0, false},
        {"31 s gap", {0, 31000, 33000}, kMs, 40.0, false},
        {"30 s gap", {0, 30000, 33000}, kMs, 40.0, true},
        {"one keyframe", {0}, kMs, 40.0, false},
        {"no duration", {0, 5000}, kMs, 0.0, false},
        {"bad time base", {0, 5000}, {0, 1}, 10.0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SegmentPlan::keyframeIndexIsTrustworthy(c.keyframes, c.tb, c.duration, 30.0, 4.0), c.trusted)
            << c.name;
}

TEST(SegmentPlan, KeyframePlansEndEachSegmentAtTheFirstKeyframeOnTheFourSecondGrid)
{
    const auto plan = SegmentPlan::buildKeyframeSegmentPlan({0, 90000, 180000, 360000, 450000}, k90k, 6.0);
    EXPECT_EQ(plan, (std::vector<Segment>{{0, 360000, 0.0, 4.0, false}, {360000, 540000, 4.0, 2.0, false}}));

    // Keyframes every 10 s: every keyframe ends a segment.
    const auto tens = SegmentPlan::buildKeyframeSegmentPlan({0, 10000, 20000, 30000}, kMs, 35.0);
    ASSERT_EQ(tens.size(), 4u);
    EXPECT_EQ(tens[1], (Segment{10000, 20000, 10.0, 10.0, false}));
    EXPECT_EQ(tens[3], (Segment{30000, 35000, 30.0, 5.0, false}));

    // After a long gap every keyframe ends a segment until the plan is back on the grid;
    // equal keyframes give 0.001-second segments.
    const auto gap = SegmentPlan::buildKeyframeSegmentPlan({0, 13000, 14000, 14000, 17000}, kMs, 18.0);
    ASSERT_EQ(gap.size(), 5u);
    EXPECT_EQ(gap[0].endPts, 13000);
    EXPECT_EQ(gap[1].endPts, 14000);
    EXPECT_EQ(gap[2].durationSeconds, 0.001);
    EXPECT_EQ(gap[3].endPts, 17000);
    EXPECT_EQ(gap[4].endPts, 18000);

    EXPECT_TRUE(SegmentPlan::buildKeyframeSegmentPlan({0}, kMs, 5.0).empty());
}

TEST(SegmentPlan, UniformPlansStrideFourSecondsFromTheFirstPts)
{
    struct Case {
        double duration;
        std::vector<double> durations;
    };
    for (const auto& c : std::vector<Case>{{10.0, {4, 4, 2}}, {8.0, {4, 4}}, {0.5, {0.5}}, {0.0, {}}}) {
        const auto plan = SegmentPlan::buildUniformSegmentPlan(kMs, c.duration, 0);
        ASSERT_EQ(plan.size(), c.durations.size()) << c.duration;
        for (size_t i = 0; i < plan.size(); ++i) {
            EXPECT_DOUBLE_EQ(plan[i].durationSeconds, c.durations[i]);
            EXPECT_DOUBLE_EQ(plan[i].startSeconds, 4.0 * double(i));
        }
    }
    EXPECT_EQ(SegmentPlan::buildUniformSegmentPlan(kMs, 10.0, 1000)[1].startPts, 5000);
}

TEST(SegmentPlan, FindsTheSegmentOfAPlaylistTimeByBisection)
{
    const auto plan = SegmentPlan::buildUniformSegmentPlan(kMs, 12.0, 0);
    struct Case {
        double seconds;
        int index;
    };
    for (const auto& c : std::vector<Case>{{3.999, 0}, {4.0, 1}, {100, 2}, {-5, 0}, {8.0, 2}})
        EXPECT_EQ(SegmentPlan::segmentIndexForPlaylistTime(plan, c.seconds), c.index) << c.seconds;
    EXPECT_EQ(SegmentPlan::segmentIndexForPlaylistTime({}, 3), 0);
}

TEST(SegmentPlan, PlansRealFilesFromTheirIndexOrOnAUniformGrid)
{
    // An MP4 sync-sample index with one 35-second gap: not trusted at 30 s, so the plan is uniform.
    MediaInput gap(mediaFixture("h264-keygap.mp4"));
    const int v = gap.best(AVMEDIA_TYPE_VIDEO);
    AVStream* stream = gap.stream(v);
    const auto keyframes = indexedKeyframes(stream);
    ASSERT_EQ(keyframes.size(), 2u);
    const double duration = double(gap.ctx()->duration) / AV_TIME_BASE;
    EXPECT_FALSE(SegmentPlan::keyframeIndexIsTrustworthy(keyframes, stream->time_base, duration, 30.0, 4.0));
    EXPECT_EQ(SegmentPlan::buildUniformSegmentPlan(stream->time_base, duration, keyframes[0]).size(), 10u);
    // Trusted with a wider limit, the keyframe plan follows the index.
    ASSERT_TRUE(SegmentPlan::keyframeIndexIsTrustworthy(keyframes, stream->time_base, duration, 40.0, 4.0));
    const auto plan = SegmentPlan::buildKeyframeSegmentPlan(keyframes, stream->time_base, duration);
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_NEAR(plan[0].durationSeconds, 35.0, 0.05);
    EXPECT_EQ(plan[1].startPts, keyframes[1]);

    // MPEG-TS has no index at all.
    MediaInput ts(mediaFixture("h264-aac.ts"));
    EXPECT_FALSE(SegmentPlan::keyframeIndexIsTrustworthy(indexedKeyframes(ts.stream(ts.best(AVMEDIA_TYPE_VIDEO))), k90k,
                                                         3.0, 30.0, 4.0));
}

TEST(VODSegmentCutter, MovesOnlyOnKeyframesAndStopsAtTheLastPlannedSegment)
{
    VODSegmentCutter cutter{{0, 4000, 8000, 10000}, 0, 0};
    struct Step {
        int64_t pts;
        bool key;
        int index;
    };
    const std::vector<Step> steps = {{3999, true, 0}, {4000, true, 1},  {8000, false, 1},
                                     {9500, true, 2}, {12000, true, 2}, {std::numeric_limits<int64_t>::min(), true, 2}};
    for (const auto& s : steps) EXPECT_EQ(cutter.index(s.pts, s.key), s.index) << s.pts;

    // A keyframe that jumps several boundaries crosses them all at once; a cursor from a later
    // base index counts in plan indices.
    VODSegmentCutter jump{{4000, 8000, 12000, 16000, 20000}, 1, 1};
    EXPECT_EQ(jump.index(13000, true), 3);
    EXPECT_EQ(jump.index(30000, true), 4);
}
