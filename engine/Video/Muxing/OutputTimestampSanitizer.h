#pragma once

#include <cstdint>
#include <map>
#include <utility>

namespace brisen {

// Keeps every output stream's DTS strictly increasing and its PTS not below the DTS, so the
// mp4 muxer never refuses a packet for its timestamps.
struct OutputTimestampSanitizer {
    std::map<int, int64_t> lastDtsByStream;

    // The values to write: a repeated or earlier DTS becomes last + 1; the PTS is raised to the
    // DTS (a missing PTS becomes the DTS). A missing DTS passes unchanged.
    std::pair<int64_t, int64_t> sanitize(int streamIndex, int64_t pts, int64_t dts);
};

} // namespace brisen
