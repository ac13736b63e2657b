#pragma once
// TmdbSeason: One season summary of a series document (also of the series counts).
// Built only by decode(), by the catalogue's strict rules (see StrictObject).

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace vezl {

struct TmdbSeason {
    std::int64_t seasonNumber = 0;
    std::optional<QString> name;
    std::optional<std::int64_t> episodeCount;
    std::optional<QString> posterPath;
    std::optional<QString> airDate;

    // Throws TmdbDecodeError when `json` breaks the record's rules.
    static TmdbSeason decode(const nlohmann::json& json);
};

} // namespace vezl
