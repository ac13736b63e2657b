#pragma once

#include "engine/Disc/DiscRecognition.h"

#include <cstdint>
#include <optional>
#include <string>

namespace brisen::DiscRecognitionCache {

// One load opens the same source several times (main demuxer, subtitle readers, probes,
// restarts); the process-wide cache lets later opens skip probing and parsing. It keeps at
// most kCapacity keys, least recently used evicted first. Safe from any thread.
inline constexpr size_t kCapacity = 6;

std::optional<DiscRecognition> lookup(const std::string& key, std::optional<int64_t> selectTitleID);
void store(const std::string& key, std::optional<int64_t> selectTitleID, DiscRecognition recognition);
// Called at the start of every load.
void clear();

} // namespace brisen::DiscRecognitionCache
