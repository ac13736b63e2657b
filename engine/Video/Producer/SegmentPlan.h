#pragma once

#include "engine/Video/Producer/Segment.h"

extern "C" {
#include <libavutil/rational.h>
}

#include <cstdint>
#include <vector>

namespace brisen {

// The list of segments a VOD session cuts its source into, built once before any media is
// produced: aligned to the source's keyframe index when that index can be trusted, else a
// uniform 4-second grid. Pure functions; any thread.
class SegmentPlan {
public:
    static constexpr double kTargetSeconds = 4.0;
    static constexpr double kMinDurationSeconds = 0.001;
    static constexpr double kFoldedTailSeconds = 2.0;

    // Whether the keyframe index covers at least `minCoverageSeconds` and has no gap wider than
    // `maxTrustedGapSeconds` (the session passes 30 and 4), the stretch from its last keyframe to
    // the source's end counted as a gap.
    static bool keyframeIndexIsTrustworthy(const std::vector<int64_t>& keyframes, AVRational videoTimeBase,
                                           double sourceDurationSeconds, double maxTrustedGapSeconds,
                                           double minCoverageSeconds);

    // Segments starting on keyframes, each ending at the first keyframe at or after the next
    // multiple of 4 s from the first keyframe; the last ends at the source's end.
    static std::vector<Segment> buildKeyframeSegmentPlan(const std::vector<int64_t>& keyframes,
                                                         AVRational videoTimeBase, double sourceDurationSeconds);

    // A 4-second grid from `startPts0`; the last segment takes the remainder, or the last two
    // become one when the remainder is shorter than `kFoldedTailSeconds`.
    static std::vector<Segment> buildUniformSegmentPlan(AVRational videoTimeBase, double sourceDurationSeconds,
                                                        int64_t startPts0);

    // The same segments on a playlist timeline whose zero is `originPts` (where presentation
    // begins: audio that leads the first keyframe, or the start an edit list gives) and which
    // ends at `endPts`: the first segment starts at 0 (it still begins with the first keyframe),
    // the others at their distance from the origin; segments starting at or after the end go.
    static std::vector<Segment> reframe(std::vector<Segment> plan, AVRational videoTimeBase, int64_t originPts,
                                        int64_t endPts);

    // Index of the segment holding playlist time `seconds` (bisection): a time equal to a start
    // belongs to that segment; clamped to the plan; 0 for an empty plan.
    static int segmentIndexForPlaylistTime(const std::vector<Segment>& plan, double seconds);
};

} // namespace brisen
