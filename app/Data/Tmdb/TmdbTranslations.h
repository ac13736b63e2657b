#pragma once
// TmdbTranslations: The appended "translations" object (its list sits under the same key again).
// Built only by decode(), by the catalogue's strict rules (see StrictObject).

#include "app/Data/Tmdb/TmdbTranslation.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace vezl {

struct TmdbTranslations {
    std::optional<std::vector<TmdbTranslation>> translations;

    // Throws TmdbDecodeError when `json` breaks the record's rules.
    static TmdbTranslations decode(const nlohmann::json& json);
};

} // namespace vezl
