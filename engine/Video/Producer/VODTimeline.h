#pragma once

#include "engine/Demuxer/TimestampJoins.h"
#include "engine/Video/Producer/Segment.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace brisen {

class Demuxer;

// How a VOD source is cut into segments, worked out once before any media is produced, on the
// demuxer's timeline (which starts at zero at the container's start): the keyframe index loaded
// by a bounded seek into the middle, and the plan built from that index when it can be trusted,
// else the uniform grid from the video's start. Logs its steps. Runs on the thread of the
// session's start; blocks on the seek.
struct VODTimeline {
    std::vector<Segment> plan;
    int64_t firstKeyframePts = 0; // the plan's time zero, in the video stream's time base
    // Where presentation begins when an edit list cut the source's head away (after the first
    // keyframe); unset otherwise. Set by settlePresentation().
    int64_t presentationStartPts = AV_NOPTS_VALUE;
    int64_t videoStartPts = AV_NOPTS_VALUE; // the video stream's own start (edit lists honoured)
    int64_t endPts = AV_NOPTS_VALUE;        // the container's end, in video ticks
    // Recordings joined end to end: where the timestamps jump, and the running timeline that
    // the plan (and every packet the producers read) is on. Null for a source without joins.
    std::shared_ptr<const TimestampJoins> joins;

    // Where to seek to be at the source's head: a time before its first keyframe (which an edit
    // list may put before 0), which every demuxer resolves to its head (a seek to the start
    // itself can land just past the first keyframe in an MPEG-TS).
    static double headSeekSeconds(double firstKeyframeSeconds) { return std::min(firstKeyframeSeconds, 0.0) - 1.0; }

    // Audio that starts less than this before the first keyframe is the encoders' priming and
    // the interleave (AAC's first frame lies 21 ms ahead of the picture in any file ffmpeg
    // writes), not sound of its own: the audio gate keeps both streams starting together.
    static constexpr double kLeadingAudioSeconds = 0.25;

    static constexpr double kMaxTrustedKeyframeGapSeconds = 30.0;
    static constexpr double kMinKeyframeCoverageSeconds = 4.0;

    // `joinScanTimeoutSeconds` bounds the one read of the whole source that joined recordings
    // need (TimestampJoins::scan).
    static VODTimeline build(Demuxer& demuxer, int32_t videoIndex, double durationSeconds, double prewarmTimeoutSeconds,
                             double joinScanTimeoutSeconds);

    // Puts the playlist's zero where presentation begins, once the audio the session carries is
    // known (`audioStartPts`: its stream's start, in video ticks): at audio that starts well
    // before the first keyframe, so its sound is kept, or at the start an edit list gives, so the
    // pictures it cut away stay hidden; the plan runs on to the container's end. The output
    // origin (`firstKeyframePts`) moves back with leading audio.
    void settlePresentation(AVRational videoTimeBase, int64_t audioStartPts);

    // Why the uniform grid was chosen, for the log.
    static std::string uniformReason(std::vector<int64_t> keyframes, AVRational timeBase);
};

} // namespace brisen
