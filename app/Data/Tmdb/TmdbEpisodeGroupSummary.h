#pragma once
// TmdbEpisodeGroupSummary: One episode group of a series as the group list names it.
// Built only by decode(), by the catalogue's strict rules (see StrictObject).

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace vezl {

struct TmdbEpisodeGroupSummary {
    std::optional<QString> id;
    std::optional<std::int64_t> groupCount;
    std::optional<std::int64_t> episodeCount;
    std::optional<std::int64_t> type;

    // Throws TmdbDecodeError when `json` breaks the record's rules.
    static TmdbEpisodeGroupSummary decode(const nlohmann::json& json);
};

} // namespace vezl
