/*
 * Decodes one episode object into TmdbSeasonEpisode. Each of its seven keys is read as an optional
 * field through StrictObject, which is labelled with the type's name. The record is returned as
 * decoded, with no further checks or defaults.
 */
#include "app/Data/Tmdb/TmdbSeasonEpisode.h"

#include "app/Data/Tmdb/StrictObject.h"

namespace vezl {

TmdbSeasonEpisode TmdbSeasonEpisode::decode(const nlohmann::json& json)
{
    const StrictObject object(json, "TmdbSeasonEpisode");
    TmdbSeasonEpisode record;
    record.seasonNumber = object.optional<std::int64_t>("season_number");
    record.episodeNumber = object.optional<std::int64_t>("episode_number");
    record.name = object.optional<QString>("name");
    record.overview = object.optional<QString>("overview");
    record.stillPath = object.optional<QString>("still_path");
    record.airDate = object.optional<QString>("air_date");
    record.runtime = object.optional<std::int64_t>("runtime");
    return record;
}

} // namespace vezl
