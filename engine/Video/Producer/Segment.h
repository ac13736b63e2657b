#pragma once

#include <cstdint>

namespace brisen {

// One planned segment of a VOD session (the live segment list uses the same type with both
// PTS fields 0). Segment i of the plan is media segment i of the playlist.
struct Segment {
    int64_t startPts = 0;       // first PTS, in the video stream's time base
    int64_t endPts = 0;         // PTS where the next segment starts (last: the source's end)
    double startSeconds = 0;    // playlist time, seconds from the first keyframe
    double durationSeconds = 0; // playlist duration; never below 0.001
    bool discontinuous = false; // a discontinuity precedes it (live lists only)

    bool operator==(const Segment&) const = default;
};

} // namespace brisen
