/*
 * Decodes a genre in which both the integer id and the name string are read as required.
 */
#include "app/Data/Tmdb/TmdbGenre.h"

#include "app/Data/Tmdb/StrictObject.h"

namespace vezl {

TmdbGenre TmdbGenre::decode(const nlohmann::json& json)
{
    const StrictObject object(json, "TmdbGenre");
    TmdbGenre record;
    record.id = object.required<std::int64_t>("id");
    record.name = object.required<QString>("name");
    return record;
}

} // namespace vezl
