/*
 * Decodes one season summary through StrictObject: season_number is required, while name, episode
 * count, poster path and air date stay empty when absent.
 */
#include "app/Data/Tmdb/TmdbSeason.h"

#include "app/Data/Tmdb/StrictObject.h"

namespace vezl {

TmdbSeason TmdbSeason::decode(const nlohmann::json& json)
{
    const StrictObject object(json, "TmdbSeason");
    TmdbSeason record;
    record.seasonNumber = object.required<std::int64_t>("season_number");
    record.name = object.optional<QString>("name");
    record.episodeCount = object.optional<std::int64_t>("episode_count");
    record.posterPath = object.optional<QString>("poster_path");
    record.airDate = object.optional<QString>("air_date");
    return record;
}

} // namespace vezl
