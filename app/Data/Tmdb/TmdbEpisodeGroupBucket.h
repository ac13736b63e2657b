#pragma once
// TmdbEpisodeGroupBucket: One season-like bucket of an episode group.
// Built only by decode(), by the catalogue's strict rules (see StrictObject).

#include "app/Data/Tmdb/TmdbEpisodeGroupEpisode.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace vezl {

struct TmdbEpisodeGroupBucket {
    std::optional<std::int64_t> order;
    std::optional<std::vector<TmdbEpisodeGroupEpisode>> episodes;

    // Throws TmdbDecodeError when `json` breaks the record's rules.
    static TmdbEpisodeGroupBucket decode(const nlohmann::json& json);
};

} // namespace vezl
