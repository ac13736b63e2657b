#pragma once
// TmdbCredits: The appended "credits" object of a detail document.
// Built only by decode(), by the catalogue's strict rules (see StrictObject).

#include "app/Data/Tmdb/TmdbCastMember.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace vezl {

struct TmdbCredits {
    std::optional<std::vector<TmdbCastMember>> cast;

    // Throws TmdbDecodeError when `json` breaks the record's rules.
    static TmdbCredits decode(const nlohmann::json& json);
};

} // namespace vezl
