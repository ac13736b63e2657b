#pragma once

#include <string>

namespace brisen {

// What a still is for: a scrub thumbnail (small, one-second granularity, the first frame the
// seek lands on) or a snapshot (the exact frame at or after the time, fitted into a bound).
enum class FrameMode { thumbnail, snapshot };

inline std::string toString(FrameMode mode) { return mode == FrameMode::thumbnail ? "thumbnail" : "snapshot"; }

} // namespace brisen
