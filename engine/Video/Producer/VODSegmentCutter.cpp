/*
 * Maps each packet to its planned segment, moving the cursor forward only at keyframes.
 */
#include "engine/Video/Producer/VODSegmentCutter.h"

#include <cstddef>
#include <limits>

namespace brisen {

int VODSegmentCutter::index(int64_t pts, bool isKeyframe)
{
    if (!isKeyframe || pts == std::numeric_limits<int64_t>::min()) return current;
    const auto lastStart = int64_t(boundaries.size()) - 1;
    // Example: boundaries {0,100,200,300}, baseIndex 0, current 0, keyframe pts 250 gives 2;
    // boundary 300, the end, is never crossed.
    for (int64_t j = int64_t(current) - baseIndex + 1; j >= 0 && j < lastStart && boundaries[size_t(j)] <= pts; ++j)
        current += 1;
    return current;
}

} // namespace brisen
