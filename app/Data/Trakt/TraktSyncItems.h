#pragma once
// TraktSyncItems: the body of the history and watchlist add and remove calls (written only).
#include "app/Data/Trakt/TraktSyncEpisode.h"
#include "app/Data/Trakt/TraktSyncMovie.h"
#include "app/Data/Trakt/TraktSyncShow.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <vector>

namespace vezl {

struct TraktSyncItems {
    std::optional<std::vector<TraktSyncMovie>> movies;
    std::optional<std::vector<TraktSyncShow>> shows;
    std::optional<std::vector<TraktSyncEpisode>> episodes;

    bool operator==(const TraktSyncItems&) const = default;
    bool isEmpty() const;
    nlohmann::json encode() const;
};

} // namespace vezl
