#pragma once

#include <cstdint>
#include <vector>

namespace brisen {

// The producer's cursor over the plan: which planned segment a packet belongs to. It moves
// only on keyframes, and compares the source PTS (before the producer's output shift) with the
// plan's boundaries, which are source PTS too.
struct VODSegmentCutter {
    std::vector<int64_t> boundaries; // startPts of each segment from baseIndex on, then the last endPts
    int baseIndex = 0;               // plan index of boundaries[0]
    int current = 0;                 // plan index being written; starts at baseIndex

    // The segment index for a packet; advances over every boundary a keyframe reaches. The final
    // boundary (the source's end) never moves the cursor.
    int index(int64_t pts, bool isKeyframe);
};

} // namespace brisen
