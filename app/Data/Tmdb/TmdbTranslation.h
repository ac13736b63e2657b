#pragma once
// TmdbTranslation: One translation of a title.
// Built only by decode(), by the catalogue's strict rules (see StrictObject).

#include "app/Data/Tmdb/TmdbTranslationData.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace vezl {

struct TmdbTranslation {
    std::optional<QString> iso6391;
    std::optional<QString> iso31661;
    std::optional<TmdbTranslationData> data;

    // Throws TmdbDecodeError when `json` breaks the record's rules.
    static TmdbTranslation decode(const nlohmann::json& json);
};

} // namespace vezl
