/*
 * Decodes only the genre ids of a document. Each element of "genres" goes through GenreId::decode,
 * which requires an integer "id".
 */
#include "app/Data/Tmdb/TmdbGenreIdsOnly.h"

#include "app/Data/Tmdb/StrictObject.h"

namespace vezl {

TmdbGenreIdsOnly::GenreId TmdbGenreIdsOnly::GenreId::decode(const nlohmann::json& json)
{
    const StrictObject object(json, "TmdbGenreIdsOnly.GenreId");
    GenreId record;
    record.id = object.required<std::int64_t>("id");
    return record;
}

// "genres" is optional here, but each of its elements is decoded by GenreId::decode above.
TmdbGenreIdsOnly TmdbGenreIdsOnly::decode(const nlohmann::json& json)
{
    const StrictObject object(json, "TmdbGenreIdsOnly");
    TmdbGenreIdsOnly record;
    record.genres = object.optional<std::vector<GenreId>>("genres");
    return record;
}

} // namespace vezl
