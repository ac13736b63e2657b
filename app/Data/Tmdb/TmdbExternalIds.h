#pragma once
// TmdbExternalIds: A title's or an episode's ids in other catalogues.
// Built only by decode(), by the catalogue's strict rules (see StrictObject).

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace vezl {

struct TmdbExternalIds {
    std::optional<QString> imdbId;

    // Throws TmdbDecodeError when `json` breaks the record's rules.
    static TmdbExternalIds decode(const nlohmann::json& json);
};

} // namespace vezl
