/*
 * Decodes an episode-group summary. Every field is optional; the id is read as a string, while the
 * counts and the type are read as integers.
 */
#include "app/Data/Tmdb/TmdbEpisodeGroupSummary.h"

#include "app/Data/Tmdb/StrictObject.h"

namespace vezl {

TmdbEpisodeGroupSummary TmdbEpisodeGroupSummary::decode(const nlohmann::json& json)
{
    const StrictObject object(json, "TmdbEpisodeGroupSummary");
    TmdbEpisodeGroupSummary record;
    record.id = object.optional<QString>("id");
    record.groupCount = object.optional<std::int64_t>("group_count");
    record.episodeCount = object.optional<std::int64_t>("episode_count");
    record.type = object.optional<std::int64_t>("type");
    return record;
}

} // namespace vezl
