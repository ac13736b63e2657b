#pragma once
// TraktSyncMovie: a film in a history or watchlist add/remove body (written only).
#include "app/Data/Trakt/TraktIds.h"
#include "app/Data/Trakt/TraktTime.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace vezl {

struct TraktSyncMovie {
    TraktIds ids;
    std::optional<TraktTime> watchedAt;

    bool operator==(const TraktSyncMovie&) const = default;
    nlohmann::json encode() const;
};

} // namespace vezl
