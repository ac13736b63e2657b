#pragma once
// TmdbGenreIdsOnly: only the genre ids of a film or series document; every other member of
// the document is ignored. A missing or null "genres" gives no list; one element without an
// integer "id" fails the whole document.
// Built only by decode(), by the catalogue's strict rules (see StrictObject).
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace vezl {

struct TmdbGenreIdsOnly {
    struct GenreId {
        std::int64_t id = 0;

        static GenreId decode(const nlohmann::json& json);
    };

    std::optional<std::vector<GenreId>> genres;

    // Throws TmdbDecodeError when `json` breaks the record's rules.
    static TmdbGenreIdsOnly decode(const nlohmann::json& json);
};

} // namespace vezl
