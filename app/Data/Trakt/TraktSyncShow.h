#pragma once
// TraktSyncShow: a series in a history or watchlist body (written only): the whole series when
// `seasons` is absent, else the listed episodes by season and number.
#include "app/Data/Trakt/TraktIds.h"
#include "app/Data/Trakt/TraktTime.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <vector>

namespace vezl {

struct TraktSyncShow {
    struct Season {
        struct Episode {
            std::int64_t number = 0;
            std::optional<TraktTime> watchedAt;
            bool operator==(const Episode&) const = default;
            nlohmann::json encode() const;
        };
        std::int64_t number = 0;
        std::optional<std::vector<Episode>> episodes;
        bool operator==(const Season&) const = default;
        nlohmann::json encode() const;
    };

    TraktIds ids;
    std::optional<std::vector<Season>> seasons;

    bool operator==(const TraktSyncShow&) const = default;
    nlohmann::json encode() const;
};

} // namespace vezl
