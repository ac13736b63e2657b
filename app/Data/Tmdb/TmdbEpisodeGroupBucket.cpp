/*
 * Decodes one episode-group bucket: an optional order and an optional list of episodes. Each
 * episode is decoded by TmdbEpisodeGroupEpisode::decode.
 */
#include "app/Data/Tmdb/TmdbEpisodeGroupBucket.h"

#include "app/Data/Tmdb/StrictObject.h"

namespace vezl {

TmdbEpisodeGroupBucket TmdbEpisodeGroupBucket::decode(const nlohmann::json& json)
{
    const StrictObject object(json, "TmdbEpisodeGroupBucket");
    TmdbEpisodeGroupBucket record;
    record.order = object.optional<std::int64_t>("order");
    record.episodes = object.optional<std::vector<TmdbEpisodeGroupEpisode>>("episodes");
    return record;
}

} // namespace vezl
