#pragma once

#include <string_view>

namespace plat {

// Where a player item stands: not yet known, prerolled and playable, or failed for good.
enum class PlayerItemStatus { unknown, readyToPlay, failed };

constexpr std::string_view toString(PlayerItemStatus status)
{
    switch (status) {
    case PlayerItemStatus::unknown: return "unknown";
    case PlayerItemStatus::readyToPlay: return "readyToPlay";
    case PlayerItemStatus::failed: return "failed";
    }
    return "@unknown";
}

} // namespace plat
