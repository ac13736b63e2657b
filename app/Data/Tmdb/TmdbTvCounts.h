#pragma once
// TmdbTvCounts: The season and episode counts read from a series document, ignoring the rest.
// Built only by decode(), by the catalogue's strict rules (see StrictObject).

#include "app/Data/Tmdb/TmdbSeason.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace vezl {

struct TmdbTvCounts {
    std::optional<std::int64_t> numberOfSeasons;
    std::optional<std::int64_t> numberOfEpisodes;
    std::optional<std::vector<TmdbSeason>> seasons;

    // Throws TmdbDecodeError when `json` breaks the record's rules.
    static TmdbTvCounts decode(const nlohmann::json& json);
};

} // namespace vezl
