#pragma once

#include <cstdarg>
#include <cstdint>

namespace brisen {

// Routes FFmpeg's own log into the engine log's "ffmpeg" category: calls above the installed
// level are dropped before formatting, each call becomes one line (FFmpeg's level name in
// brackets), and a run of identical lines is passed on once, followed by a
// "Last message repeated N times: ..." line when a different line arrives.
class FFmpegLogBridge {
public:
    // Installing again is harmless.
    static void install(int32_t level);

    // The callback handed to FFmpeg.
    static void callback(void* avcl, int level, const char* fmt, va_list vl);

    FFmpegLogBridge() = delete;
};

} // namespace brisen
