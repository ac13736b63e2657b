/*
 * Builds a VOD segment plan once, before production, and logs each choice. A bounded seek into the
 * middle first loads the container's index. Then one of three routes is taken. MPEG-TS/PS sources
 * with joined recordings get a plan on the joins' running timeline. A trustworthy keyframe index
 * gives a keyframe-aligned plan. Anything else gets a uniform grid anchored at the video's start.
 * settlePresentation runs afterwards, once the session's audio start is known, and moves the
 * plan's origin and end to where presentation really begins and ends.
 */
#include "engine/Video/Producer/VODTimeline.h"

#include "engine/Demuxer/Demuxer.h"
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Video/Producer/SegmentPlan.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace brisen {

namespace {

std::string timelineFormat(const char* format, double value)
{
    // snprintf truncates anything past 63 characters, so a formatted number can never overrun the
    // buffer.
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

// Takes the keyframes by value so the sort leaves the caller's list untouched. Example: {0, 90000,
// 450000} at 1/90000 gives coverage=5.0s and largestGap=4.0s.
std::string VODTimeline::uniformReason(std::vector<int64_t> keyframes, AVRational tb)
{
    if (keyframes.size() < 2) return std::to_string(keyframes.size()) + " IRAPs in index, need >=2";
    std::sort(keyframes.begin(), keyframes.end());
    double coverage = 0, largestGap = 0;
    // A time base without a positive numerator and denominator leaves both figures at 0, so av_q2d
    // is never given a zero denominator.
    if (tb.num > 0 && tb.den > 0) {
        const double unit = av_q2d(tb);
        coverage = double(keyframes.back() - keyframes.front()) * unit;
        for (size_t i = 1; i < keyframes.size(); ++i)
            largestGap = std::max(largestGap, double(keyframes[i] - keyframes[i - 1]) * unit);
    }
    return "index unusable (" + std::to_string(keyframes.size()) +
        " IRAPs, coverage=" + timelineFormat("%.1f", coverage) + "s, largestGap=" + timelineFormat("%.1f", largestGap) +
        "s)";
}

// Each route sets plan and firstKeyframePts before it returns. videoStartPts and endPts stay
// AV_NOPTS_VALUE when the source does not give them.
VODTimeline VODTimeline::build(Demuxer& demuxer, int32_t videoIndex, double durationSeconds,
                               double prewarmTimeoutSeconds, double joinScanTimeoutSeconds)
{
    VODTimeline timeline;
    const AVFormatContext* ctx = demuxer.formatContext();
    const AVStream* video = demuxer.stream(videoIndex);

    // The seek loads the container's index (Matroska Cues and the like) up to the middle.
    const double target = 0.5 * durationSeconds;
    const auto began = std::chrono::steady_clock::now();
    // A seek that fails or hits the cap does not stop the build: the plan is made from whatever
    // keyframes the demuxer holds at that point.
    const bool ok = demuxer.seekBounded(target, prewarmTimeoutSeconds);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    if (ok)
        EngineLog::emit("[HLSRemuxSession] cue prewarm: seek to " + timelineFormat("%.1f", target) + "s took " +
                            timelineFormat("%.1f", ms) + "ms",
                        EngineLog::Category::engine);
    else
        EngineLog::emit("[HLSRemuxSession] cue prewarm: capped at " + timelineFormat("%.1f", ms) +
                            "ms (no usable Cues index — index points past EOF or is absent); building plan from "
                            "whatever keyframes were scanned",
                        EngineLog::Category::engine);

    // With no video stream, a 1/1000 base stands in so the later rescales and av_q2d calls still
    // have a valid base.
    const AVRational tb = video ? video->time_base : AVRational{1, 1000};
    if (const auto start = video ? demuxer.streamStartTicks(videoIndex) : std::nullopt) timeline.videoStartPts = *start;
    // The container's end is taken relative to the demuxer's timeline start and rescaled from
    // microseconds to video ticks. Example: start_time equal to timelineStart, duration 60,000,000
    // µs, tb 1/90000 gives endPts 5,400,000.
    if (ctx && ctx->duration > 0 && ctx->start_time != AV_NOPTS_VALUE)
        timeline.endPts = av_rescale_q(ctx->start_time - demuxer.timelineStart() + ctx->duration, AV_TIME_BASE_Q, tb);
    // MPEG transport and program streams carry no keyframe index: the entries FFmpeg's
    // timestamp search leaves behind mark the places it probed, keyframes or not.
    const bool indexless = ctx && ctx->iformat &&
        (std::strcmp(ctx->iformat->name, "mpegts") == 0 || std::strcmp(ctx->iformat->name, "mpeg") == 0);
    // The container's duration of joined recordings runs from the first one's start to the
    // last one's end on a clock that went back between them: the joins are found and the plan
    // made on one running timeline.
    if (indexless) timeline.joins = TimestampJoins::find(demuxer, videoIndex, joinScanTimeoutSeconds);
    // The joins route returns early. Its origin, video start and end all come from the running
    // timeline and overwrite the values set above.
    if (timeline.joins) {
        const auto& joins = *timeline.joins;
        // The span runs on the running timeline. Example: firstPts 0, endPts 2,700,000 at 1/90000
        // gives 30 s.
        const double seconds = double(joins.endPts - joins.firstPts) * av_q2d(tb);
        // Joins found by samples know a few places, not every keyframe: a grid on the running
        // timeline, whose restarts land by the bytes between those places.
        timeline.plan = joins.sampled ? SegmentPlan::buildUniformSegmentPlan(tb, seconds, joins.firstPts)
                                      : SegmentPlan::buildKeyframeSegmentPlan(joins.keyframePts(), tb, seconds);
        timeline.firstKeyframePts = joins.firstPts;
        timeline.videoStartPts = joins.firstPts;
        timeline.endPts = joins.endPts;
        EngineLog::emit("[HLSRemuxSession] segment plan: " + std::to_string(joins.pieces.size()) +
                            " joined recordings, " + std::to_string(timeline.plan.size()) + " segments over " +
                            timelineFormat("%.3f", seconds) + "s",
                        EngineLog::Category::session);
        return timeline;
    }
    // Indexless sources skip the index, because their entries mark probe points rather than
    // keyframes; the empty list then forces the uniform grid.
    const auto keyframes = indexless ? std::vector<int64_t>{} : demuxer.indexedKeyframes(videoIndex);
    // The index must have no gap over 30 s and must cover at least 4 s. Together with the
    // two-keyframe check below, this decides whether the keyframe plan is used.
    const bool trusted = SegmentPlan::keyframeIndexIsTrustworthy(
        keyframes, tb, durationSeconds, kMaxTrustedKeyframeGapSeconds, kMinKeyframeCoverageSeconds);
    if (keyframes.size() >= 2 && trusted) {
        timeline.plan = SegmentPlan::buildKeyframeSegmentPlan(keyframes, tb, durationSeconds);
        // The minimum is taken because the index's order is not assumed.
        timeline.firstKeyframePts = *std::min_element(keyframes.begin(), keyframes.end());
        EngineLog::emit(
            "[HLSRemuxSession] segment plan: keyframe-aligned, " + std::to_string(keyframes.size()) + " IRAPs → " +
                std::to_string(timeline.plan.size()) +
                " segments [firstKeyframePts=" + std::to_string(timeline.firstKeyframePts) + " (" +
                timelineFormat("%.3f", double(timeline.firstKeyframePts) * av_q2d(tb)) +
                "s) videoStream.start_time=" + std::to_string(video ? video->start_time : 0) +
                " format.start_time=" + std::to_string(ctx ? ctx->start_time : 0) + "us plan[0].startSeconds=" +
                timelineFormat("%.3f", timeline.plan.empty() ? 0.0 : timeline.plan.front().startSeconds) + "]",
            EngineLog::Category::session);
        return timeline;
    }
    // The grid starts where the video does, which may be a little after the container's start
    // (the audio's first frame) or before it (frames decoded before the first one shown).
    int64_t anchor = 0;
    // The anchor falls back in order: the earliest indexed keyframe (an untrusted index still
    // gives a start), then the stream's own start, then 0.
    if (!keyframes.empty())
        anchor = *std::min_element(keyframes.begin(), keyframes.end());
    else if (const auto start = video ? demuxer.streamStartTicks(videoIndex) : std::nullopt)
        anchor = *start;
    timeline.plan = SegmentPlan::buildUniformSegmentPlan(tb, durationSeconds, anchor);
    timeline.firstKeyframePts = anchor;
    EngineLog::emit("[HLSRemuxSession] segment plan: uniform stride fallback (" + uniformReason(keyframes, tb) +
                        ", anchorPts=" + std::to_string(anchor) + ")",
                    EngineLog::Category::session);
    return timeline;
}

void VODTimeline::settlePresentation(AVRational tb, int64_t audioStartPts)
{
    // An empty plan is left as it is; front() and back() below need at least one segment.
    if (plan.empty()) return;
    const int64_t k0 = plan.front().startPts;
    // An edit list can put the video's shown start after the first keyframe. The later of the two
    // is used, so the pictures that were cut away stay before the origin.
    const int64_t videoShown = videoStartPts != AV_NOPTS_VALUE ? std::max(k0, videoStartPts) : k0;
    // Example at 1/90000: k0 90000 and audio at 45000 lead by 0.5 s, which is over 0.25 s, so the
    // origin becomes 45000. Audio at 88110 (21 ms ahead) does not count as leading.
    const bool audioLeads = audioStartPts != AV_NOPTS_VALUE && tb.num > 0 && tb.den > 0 &&
        double(k0 - audioStartPts) * av_q2d(tb) > kLeadingAudioSeconds;
    const int64_t origin = audioLeads ? std::min(videoShown, audioStartPts) : videoShown;
    const int64_t end = endPts != AV_NOPTS_VALUE ? endPts : plan.back().endPts;
    // When neither the origin nor the end changes, the plan stays as built and nothing is logged.
    if (origin == k0 && end == plan.back().endPts) return;
    plan = SegmentPlan::reframe(std::move(plan), tb, origin, end);
    // The output origin only ever moves back, to leading audio. An edit-list origin after k0
    // leaves it at the first keyframe.
    firstKeyframePts = std::min(firstKeyframePts, origin);
    if (origin > k0) presentationStartPts = origin;
    const double unit = av_q2d(tb);
    // The logged reason is "container end" when only the end moved.
    EngineLog::emit("[HLSRemuxSession] segment plan: presentation begins " +
                        timelineFormat("%.3f", double(origin - k0) * unit) + "s from the first keyframe (" +
                        (origin < k0       ? "audio leads the picture"
                             : origin > k0 ? "edit list"
                                           : "container end") +
                        "), " + std::to_string(plan.size()) + " segments to " +
                        timelineFormat("%.3f", double(end - origin) * unit) + "s",
                    EngineLog::Category::session);
}

} // namespace brisen
