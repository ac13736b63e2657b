/*
 * Decodes an episode group's contents into an optional list of buckets. Each bucket is decoded by
 * TmdbEpisodeGroupBucket::decode.
 */
#include "app/Data/Tmdb/TmdbEpisodeGroupDetail.h"

#include "app/Data/Tmdb/StrictObject.h"

namespace vezl {

TmdbEpisodeGroupDetail TmdbEpisodeGroupDetail::decode(const nlohmann::json& json)
{
    const StrictObject object(json, "TmdbEpisodeGroupDetail");
    TmdbEpisodeGroupDetail record;
    record.groups = object.optional<std::vector<TmdbEpisodeGroupBucket>>("groups");
    return record;
}

} // namespace vezl
