#pragma once
// TmdbListResponse: one page of a title list (trending, discover, search, related).
//
// Unlike every other catalogue record it never fails on its members: a missing, null or
// non-integer "page" gives page 1, and a missing or malformed "results" (one bad entry
// included) gives no entries, each independently of the other. Only a body that is not a JSON
// object fails.
#include "app/Data/Tmdb/TmdbListItem.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <vector>

namespace vezl {

struct TmdbListResponse {
    std::int64_t page = 1;
    std::vector<TmdbListItem> results;

    static TmdbListResponse decode(const nlohmann::json& json);
};

} // namespace vezl
