/*
 * Clamps each stream's decode timestamps to rise strictly and lifts every presentation timestamp
 * to at least its decode timestamp.
 */
#include "engine/Video/Muxing/OutputTimestampSanitizer.h"

extern "C" {
#include <libavutil/avutil.h>
}

#include <algorithm>

namespace brisen {

std::pair<int64_t, int64_t> OutputTimestampSanitizer::sanitize(int streamIndex, int64_t pts, int64_t dts)
{
    if (dts == AV_NOPTS_VALUE) return {pts, dts};
    if (const auto last = lastDtsByStream.find(streamIndex); last != lastDtsByStream.end() && last->second >= dts)
        dts = last->second + 1;
    pts = pts == AV_NOPTS_VALUE ? dts : std::max(pts, dts);
    // The adjusted DTS is what gets remembered, so three packets with DTS 100 come out as 100,
    // 101, 102.
    lastDtsByStream[streamIndex] = dts;
    return {pts, dts};
}

} // namespace brisen
