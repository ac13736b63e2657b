#pragma once

#include "engine/Diagnostics/EngineLog.h"

#include <string>

namespace brisen::hlsServerLog {

// The loopback server's lines, all in its own category.
inline void info(const std::string& line) { EngineLog::emit(line, EngineLog::Category::hlsServer); }
inline void verbose(const std::string& line)
{
    EngineLog::emit(line, EngineLog::Category::hlsServer, EngineLog::Level::verbose);
}

} // namespace brisen::hlsServerLog
