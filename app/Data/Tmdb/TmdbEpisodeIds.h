#pragma once
// TmdbEpisodeIds: One episode's own id with its appended external ids.
// Built only by decode(), by the catalogue's strict rules (see StrictObject).

#include "app/Data/Tmdb/TmdbExternalIds.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace vezl {

struct TmdbEpisodeIds {
    std::optional<std::int64_t> id;
    std::optional<TmdbExternalIds> externalIds;

    // Throws TmdbDecodeError when `json` breaks the record's rules.
    static TmdbEpisodeIds decode(const nlohmann::json& json);
};

} // namespace vezl
