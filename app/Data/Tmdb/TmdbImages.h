#pragma once
// TmdbImages: The appended "images" object of a detail document.
// Built only by decode(), by the catalogue's strict rules (see StrictObject).

#include "app/Data/Tmdb/TmdbImage.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace vezl {

struct TmdbImages {
    std::optional<std::vector<TmdbImage>> logos;
    std::optional<std::vector<TmdbImage>> posters;
    std::optional<std::vector<TmdbImage>> backdrops;

    // Throws TmdbDecodeError when `json` breaks the record's rules.
    static TmdbImages decode(const nlohmann::json& json);
};

} // namespace vezl
