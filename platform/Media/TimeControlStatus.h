#pragma once

#include <string_view>

namespace plat {

// Whether time runs: paused (no play intent), waiting (play intent but no data or no preroll
// yet), or playing. The order means something: "at least waiting" means play was asked for.
enum class TimeControlStatus { paused, waitingToPlayAtSpecifiedRate, playing };

constexpr std::string_view toString(TimeControlStatus status)
{
    switch (status) {
    case TimeControlStatus::paused: return "paused";
    case TimeControlStatus::waitingToPlayAtSpecifiedRate: return "waitingToPlay";
    case TimeControlStatus::playing: return "playing";
    }
    return "@unknown";
}

} // namespace plat
