#pragma once
// TmdbEpisodeGroupDetail: The contents of one episode group.
// Built only by decode(), by the catalogue's strict rules (see StrictObject).

#include "app/Data/Tmdb/TmdbEpisodeGroupBucket.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace vezl {

struct TmdbEpisodeGroupDetail {
    std::optional<std::vector<TmdbEpisodeGroupBucket>> groups;

    // Throws TmdbDecodeError when `json` breaks the record's rules.
    static TmdbEpisodeGroupDetail decode(const nlohmann::json& json);
};

} // namespace vezl
