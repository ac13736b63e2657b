#pragma once
// TmdbEpisodeGroupsResponse: The list of a series' episode groups.
// Built only by decode(), by the catalogue's strict rules (see StrictObject).

#include "app/Data/Tmdb/TmdbEpisodeGroupSummary.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace vezl {

struct TmdbEpisodeGroupsResponse {
    std::optional<std::vector<TmdbEpisodeGroupSummary>> results;

    // Throws TmdbDecodeError when `json` breaks the record's rules.
    static TmdbEpisodeGroupsResponse decode(const nlohmann::json& json);
};

} // namespace vezl
