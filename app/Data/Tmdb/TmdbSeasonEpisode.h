#pragma once
// TmdbSeasonEpisode: One episode of a season document, and the whole single-episode document;
// every field is optional. Handed on as it is (never mapped).
// Built only by decode(), by the catalogue's strict rules (see StrictObject).

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace vezl {

struct TmdbSeasonEpisode {
    std::optional<std::int64_t> seasonNumber;
    std::optional<std::int64_t> episodeNumber;
    std::optional<QString> name;
    std::optional<QString> overview;
    std::optional<QString> stillPath;
    std::optional<QString> airDate;
    std::optional<std::int64_t> runtime;

    // Throws TmdbDecodeError when `json` breaks the record's rules.
    static TmdbSeasonEpisode decode(const nlohmann::json& json);

    bool operator==(const TmdbSeasonEpisode&) const = default;
};

} // namespace vezl
