#pragma once
// TraktSyncEpisode: an episode by its own ids in a history or watchlist add/remove body (written only).
#include "app/Data/Trakt/TraktIds.h"
#include "app/Data/Trakt/TraktTime.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace vezl {

struct TraktSyncEpisode {
    TraktIds ids;
    std::optional<TraktTime> watchedAt;

    bool operator==(const TraktSyncEpisode&) const = default;
    nlohmann::json encode() const;
};

} // namespace vezl
