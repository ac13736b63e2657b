/*
 * Lays out the VOD segment list. The trust check decides whether the keyframe index can be cut on.
 * The keyframe or uniform builder then sets PTS bounds and playlist seconds, reframe moves them
 * onto a playlist origin and end, and segmentIndexForPlaylistTime maps a time back to an index. No
 * state is kept.
 */
#include "engine/Video/Producer/SegmentPlan.h"

#include <algorithm>
#include <cmath>

namespace brisen {

namespace {

// A zero denominator yields 0, which each caller's tb > 0 check then rejects.
double tbSeconds(AVRational tb) { return tb.den == 0 ? 0.0 : double(tb.num) / double(tb.den); }

Segment makeSegment(int64_t startPts, int64_t endPts, double start, double end)
{
    return {startPts, endPts, start, std::max(end - start, SegmentPlan::kMinDurationSeconds), false};
}

} // namespace

bool SegmentPlan::keyframeIndexIsTrustworthy(const std::vector<int64_t>& keyframes, AVRational videoTimeBase,
                                             double sourceDurationSeconds, double maxTrustedGapSeconds,
                                             double minCoverageSeconds)
{
    // `!(x > 0)` also rejects a NaN duration.
    if (keyframes.size() < 2 || videoTimeBase.num <= 0 || videoTimeBase.den <= 0 || !(sourceDurationSeconds > 0))
        return false;
    std::vector<int64_t> k = keyframes;
    std::sort(k.begin(), k.end());
    const double tb = tbSeconds(videoTimeBase);
    const double coverage = double(k.back() - k.front()) * tb;
    if (coverage < minCoverageSeconds) return false;
    // An index that stops short of the end (a container without one, indexed only as far as a
    // seek read) would leave everything after its last keyframe to one final segment: the
    // stretch after it counts as a gap too.
    double largestGap = sourceDurationSeconds - coverage;
    // Example: keyframes at 0, 2 and 20 s of a 22-s source give gaps 2 and 18 plus a tail of 2, so
    // the largest is 18.
    for (size_t i = 0; i + 1 < k.size(); ++i) largestGap = std::max(largestGap, double(k[i + 1] - k[i]) * tb);
    return largestGap <= maxTrustedGapSeconds;
}

std::vector<Segment> SegmentPlan::buildKeyframeSegmentPlan(const std::vector<int64_t>& keyframes,
                                                           AVRational videoTimeBase, double sourceDurationSeconds)
{
    const double tb = tbSeconds(videoTimeBase);
    if (keyframes.size() < 2 || !(tb > 0)) return {};
    std::vector<int64_t> k = keyframes;
    std::sort(k.begin(), k.end());
    const int64_t k0 = k[0];
    // The source's end in video ticks from the first keyframe; it becomes the last segment's
    // endPts.
    const int64_t sourceEndPts = k0 + int64_t(std::trunc(sourceDurationSeconds / tb));

    std::vector<Segment> plan;
    size_t i = 0;
    // Example with tb 1/1000, keyframes at 0, 3, 5 and 9 s and a 10-s source: target 4 stops j at
    // 5 s, giving [0, 5); target 8 stops at 9 s, giving [5, 9); target 12 runs past the last
    // keyframe, so [9, end) with end 10 s closes the plan.
    for (int m = 0;; ++m) {
        const double target = double(m + 1) * kTargetSeconds;
        const double start = double(k[i] - k0) * tb;
        size_t j = i + 1;
        while (j < k.size() && double(k[j] - k0) * tb < target) ++j;
        if (j >= k.size()) {
            plan.push_back(makeSegment(k[i], sourceEndPts, start, sourceDurationSeconds));
            return plan;
        }
        plan.push_back(makeSegment(k[i], k[j], start, double(k[j] - k0) * tb));
        i = j;
    }
}

std::vector<Segment> SegmentPlan::buildUniformSegmentPlan(AVRational videoTimeBase, double sourceDurationSeconds,
                                                          int64_t startPts0)
{
    const double tb = tbSeconds(videoTimeBase);
    const double d = sourceDurationSeconds;
    if (!(d > 0) || !(tb > 0)) return {};
    // 0.25 is 1 / kTargetSeconds. Example: 9 s gives ceil(2.25) = 3, but the 1-s tail is under 2
    // s, leaving [0, 4) and [4, 9); 10.5 s keeps three segments.
    auto count = std::max<int64_t>(int64_t(std::ceil(0.25 * d)), 1);
    // A remainder shorter than half the stride is usually the audio running on past the video:
    // as a segment of its own it would hold no video, so the last full segment takes it.
    if (count > 1 && d - double(count - 1) * kTargetSeconds < kFoldedTailSeconds) --count;
    std::vector<Segment> plan;
    plan.reserve(size_t(count));
    for (int64_t i = 0; i < count; ++i) {
        const double start = double(i) * kTargetSeconds;
        const double end = i + 1 == count ? d : double(i + 1) * kTargetSeconds;
        plan.push_back(makeSegment(startPts0 + int64_t(std::trunc(start / tb)),
                                   startPts0 + int64_t(std::trunc(end / tb)), start, end));
    }
    return plan;
}

std::vector<Segment> SegmentPlan::reframe(std::vector<Segment> plan, AVRational videoTimeBase, int64_t originPts,
                                          int64_t endPts)
{
    const double tb = tbSeconds(videoTimeBase);
    if (plan.empty() || !(tb > 0)) return plan;
    while (plan.size() > 1 && plan.back().startPts >= endPts) plan.pop_back();
    plan.back().endPts = std::max(endPts, plan.back().startPts + 1);
    for (size_t i = 0; i < plan.size(); ++i) {
        // Durations count from the origin, so the first segment, pinned at 0, absorbs any lead:
        // origin 0 and starts 500 and 4500 at 1/1000 make it 4.5 s.
        const double start = i == 0 ? 0.0 : std::max(0.0, double(plan[i].startPts - originPts) * tb);
        const int64_t next = i + 1 < plan.size() ? plan[i + 1].startPts : plan[i].endPts;
        plan[i].endPts = next;
        plan[i].startSeconds = start;
        plan[i].durationSeconds = std::max(double(next - originPts) * tb - start, kMinDurationSeconds);
    }
    return plan;
}

int SegmentPlan::segmentIndexForPlaylistTime(const std::vector<Segment>& plan, double seconds)
{
    if (plan.empty()) return 0;
    // Needs ascending startSeconds. Starts 0, 4 and 8 with time 4 give upper_bound index 2, so
    // segment 1; a negative time clamps to 0.
    const auto after = std::upper_bound(plan.begin(), plan.end(), seconds,
                                        [](double t, const Segment& s) { return t < s.startSeconds; });
    const auto count = int(after - plan.begin());
    return std::clamp(count - 1, 0, int(plan.size()) - 1);
}

} // namespace brisen
