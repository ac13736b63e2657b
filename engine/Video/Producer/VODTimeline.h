#pragma once

#include "engine/Video/Producer/Segment.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <string>
#include <vector>

namespace brisen {

class Demuxer;

// Where a VOD source begins and how it is cut into segments, worked out once before any media
// is produced: the container's own start (an MPEG-TS whose timestamps wrapped early reports a
// negative one, and its head lies before 0 on the demuxer's seek timeline), the keyframe index
// loaded by a bounded seek into the middle, and the plan built from that index when it can be
// trusted, else the uniform grid from the video's start. Logs its steps. Runs on the thread of
// the session's start; blocks on the seek.
struct VODTimeline {
    std::vector<Segment> plan;
    int64_t firstKeyframePts = 0; // the plan's time zero, in the video stream's time base
    double startSeconds = 0;      // the container's start on the demuxer's seek timeline

    // Where to seek to be at the source's head: 0 as always for a container that starts at or
    // after 0; for one that starts before (timestamps that wrapped early), a time before its
    // start, which every demuxer resolves to its head (a seek to the start itself can land just
    // past the first keyframe in an MPEG-TS).
    double headSeekSeconds() const { return startSeconds < 0 ? startSeconds - 1.0 : 0.0; }

    static constexpr double kMaxTrustedKeyframeGapSeconds = 30.0;
    static constexpr double kMinKeyframeCoverageSeconds = 4.0;

    static VODTimeline build(Demuxer& demuxer, int32_t videoIndex, double durationSeconds,
                             double prewarmTimeoutSeconds);

    // The container's start time in seconds (0 when it reports none).
    static double containerStartSeconds(const AVFormatContext* context);
    // Why the uniform grid was chosen, for the log.
    static std::string uniformReason(std::vector<int64_t> keyframes, AVRational timeBase);
};

} // namespace brisen
