#pragma once

#include <cstdint>
#include <string>

namespace plat {

// One download the HLS client finished (from its "adaptive-streaming-statistics" messages).
struct AccessLogEvent {
    std::string uri;           // as requested; callers redact before logging
    std::string serverAddress; // host of the URI
    std::int64_t bytesTransferred = 0;
    int mediaRequests = 0; // 1 per fragment; playlist reloads count 0
    double downloadSeconds = 0;
    int stalls = 0;        // stalls of the item so far
    int droppedFrames = 0; // not reported by GStreamer: always 0
};

} // namespace plat
