/*
 * Decodes a series' episode-group list into an optional results list. Each element goes through
 * TmdbEpisodeGroupSummary::decode.
 */
#include "app/Data/Tmdb/TmdbEpisodeGroupsResponse.h"

#include "app/Data/Tmdb/StrictObject.h"

namespace vezl {

TmdbEpisodeGroupsResponse TmdbEpisodeGroupsResponse::decode(const nlohmann::json& json)
{
    const StrictObject object(json, "TmdbEpisodeGroupsResponse");
    TmdbEpisodeGroupsResponse record;
    record.results = object.optional<std::vector<TmdbEpisodeGroupSummary>>("results");
    return record;
}

} // namespace vezl
