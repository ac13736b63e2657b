#pragma once
// TmdbEpisodeGroupEpisode: One episode as placed in a bucket of an episode group.
// Built only by decode(), by the catalogue's strict rules (see StrictObject).

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace vezl {

struct TmdbEpisodeGroupEpisode {
    std::optional<std::int64_t> order;
    std::optional<std::int64_t> seasonNumber;
    std::optional<std::int64_t> episodeNumber;

    // Throws TmdbDecodeError when `json` breaks the record's rules.
    static TmdbEpisodeGroupEpisode decode(const nlohmann::json& json);
};

} // namespace vezl
