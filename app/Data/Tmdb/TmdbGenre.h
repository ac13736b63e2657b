#pragma once
// TmdbGenre: One genre of a detail document.
// Built only by decode(), by the catalogue's strict rules (see StrictObject).

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace vezl {

struct TmdbGenre {
    std::int64_t id = 0;
    QString name;

    // Throws TmdbDecodeError when `json` breaks the record's rules.
    static TmdbGenre decode(const nlohmann::json& json);
};

} // namespace vezl
