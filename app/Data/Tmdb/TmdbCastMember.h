#pragma once
// TmdbCastMember: One member of the appended cast list.
// Built only by decode(), by the catalogue's strict rules (see StrictObject).

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace vezl {

struct TmdbCastMember {
    std::int64_t id = 0;
    std::optional<QString> name;
    std::optional<QString> character;
    std::optional<QString> profilePath;
    std::optional<std::int64_t> order;

    // Throws TmdbDecodeError when `json` breaks the record's rules.
    static TmdbCastMember decode(const nlohmann::json& json);
};

} // namespace vezl
