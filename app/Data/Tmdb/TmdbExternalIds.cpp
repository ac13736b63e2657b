/*
 * Decodes an external-ids object, reading only "imdb_id" as an optional string.
 */
#include "app/Data/Tmdb/TmdbExternalIds.h"

#include "app/Data/Tmdb/StrictObject.h"

namespace vezl {

TmdbExternalIds TmdbExternalIds::decode(const nlohmann::json& json)
{
    const StrictObject object(json, "TmdbExternalIds");
    TmdbExternalIds record;
    record.imdbId = object.optional<QString>("imdb_id");
    return record;
}

} // namespace vezl
