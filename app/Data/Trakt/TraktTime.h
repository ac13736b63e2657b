#pragma once
// TraktTime: an instant on the wire, to the millisecond (the written form has three fractional
// digits, so nothing finer survives a round trip).
#include <chrono>
#include <cstdint>

namespace vezl {

using TraktTime = std::chrono::sys_time<std::chrono::milliseconds>;

inline TraktTime traktTimeFromMs(std::int64_t ms) { return TraktTime(std::chrono::milliseconds(ms)); }
inline std::int64_t traktTimeMs(TraktTime time) { return time.time_since_epoch().count(); }

} // namespace vezl
