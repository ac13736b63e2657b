#pragma once

// The segment producer's log line helpers, shared by its source files.
#include "engine/Diagnostics/EngineLog.h"

extern "C" {
#include <libavutil/avutil.h>
}

#include <cstdint>
#include <cstdio>
#include <string>

namespace brisen::producerlog {

inline void line(const std::string& text, EngineLog::Level level = EngineLog::Level::info)
{
    EngineLog::emit("[HLSSegmentProducer] " + text, EngineLog::Category::session, level);
}

inline std::string number(const char* format, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// A timestamp, "nil" when unset.
inline std::string timestamp(int64_t value) { return value == AV_NOPTS_VALUE ? "nil" : std::to_string(value); }

} // namespace brisen::producerlog
