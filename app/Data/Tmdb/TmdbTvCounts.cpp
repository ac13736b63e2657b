/*
 * Decodes only the season count, the episode count and the seasons list from a series document,
 * each as optional, through StrictObject labelled with the type name.
 */
#include "app/Data/Tmdb/TmdbTvCounts.h"

#include "app/Data/Tmdb/StrictObject.h"

namespace vezl {

TmdbTvCounts TmdbTvCounts::decode(const nlohmann::json& json)
{
    const StrictObject object(json, "TmdbTvCounts");
    TmdbTvCounts record;
    record.numberOfSeasons = object.optional<std::int64_t>("number_of_seasons");
    record.numberOfEpisodes = object.optional<std::int64_t>("number_of_episodes");
    record.seasons = object.optional<std::vector<TmdbSeason>>("seasons");
    return record;
}

} // namespace vezl
