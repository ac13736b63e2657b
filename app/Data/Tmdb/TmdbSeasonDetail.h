#pragma once
// TmdbSeasonDetail: The season document with its episodes.
// Built only by decode(), by the catalogue's strict rules (see StrictObject).

#include "app/Data/Tmdb/TmdbSeasonEpisode.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace vezl {

struct TmdbSeasonDetail {
    std::optional<std::int64_t> seasonNumber;
    std::optional<QString> name;
    std::optional<std::vector<TmdbSeasonEpisode>> episodes;

    // Throws TmdbDecodeError when `json` breaks the record's rules.
    static TmdbSeasonDetail decode(const nlohmann::json& json);
};

} // namespace vezl
