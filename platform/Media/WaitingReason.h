#pragma once

#include <string_view>

namespace plat {

// Why a player with play intent is not playing. Only meaningful while the time-control status
// is waitingToPlayAtSpecifiedRate; `none` otherwise.
enum class WaitingReason {
    none,
    evaluatingBufferingRate, // the item has not prerolled yet
    toMinimizeStalls,        // the buffer ran low, or a seek is refilling it
    noItemToPlay,            // no item, or the item failed
};

// The reason texts log lines print ("-" for none).
constexpr std::string_view toString(WaitingReason reason)
{
    switch (reason) {
    case WaitingReason::none: return "-";
    case WaitingReason::evaluatingBufferingRate: return "evaluatingBufferingRate";
    case WaitingReason::toMinimizeStalls: return "toMinimizeStalls";
    case WaitingReason::noItemToPlay: return "noItemToPlay";
    }
    return "-";
}

} // namespace plat
