#pragma once
// TmdbFindResponse: The answer of a lookup by IMDb id: both lists are required.
// Built only by decode(), by the catalogue's strict rules (see StrictObject).

#include "app/Data/Tmdb/TmdbListItem.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace vezl {

struct TmdbFindResponse {
    std::vector<TmdbListItem> movieResults;
    std::vector<TmdbListItem> tvResults;

    // Throws TmdbDecodeError when `json` breaks the record's rules.
    static TmdbFindResponse decode(const nlohmann::json& json);
};

} // namespace vezl
