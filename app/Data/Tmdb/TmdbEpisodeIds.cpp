/*
 * Decodes an episode's optional integer id and its optional nested external ids. The nested object
 * goes through TmdbExternalIds::decode.
 */
#include "app/Data/Tmdb/TmdbEpisodeIds.h"

#include "app/Data/Tmdb/StrictObject.h"

namespace vezl {

TmdbEpisodeIds TmdbEpisodeIds::decode(const nlohmann::json& json)
{
    const StrictObject object(json, "TmdbEpisodeIds");
    TmdbEpisodeIds record;
    record.id = object.optional<std::int64_t>("id");
    record.externalIds = object.optional<TmdbExternalIds>("external_ids");
    return record;
}

} // namespace vezl
