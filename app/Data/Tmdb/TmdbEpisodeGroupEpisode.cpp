/*
 * Decodes an episode's placement within a bucket. Order, season number and episode number are all
 * optional integers, so any of them may be missing.
 */
#include "app/Data/Tmdb/TmdbEpisodeGroupEpisode.h"

#include "app/Data/Tmdb/StrictObject.h"

namespace vezl {

TmdbEpisodeGroupEpisode TmdbEpisodeGroupEpisode::decode(const nlohmann::json& json)
{
    const StrictObject object(json, "TmdbEpisodeGroupEpisode");
    TmdbEpisodeGroupEpisode record;
    record.order = object.optional<std::int64_t>("order");
    record.seasonNumber = object.optional<std::int64_t>("season_number");
    record.episodeNumber = object.optional<std::int64_t>("episode_number");
    return record;
}

} // namespace vezl
