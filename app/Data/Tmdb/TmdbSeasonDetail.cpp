/*
 * Decodes a season document into TmdbSeasonDetail, reading season_number, name and episodes as
 * optional fields through StrictObject, which is given the type's name.
 */
#include "app/Data/Tmdb/TmdbSeasonDetail.h"

#include "app/Data/Tmdb/StrictObject.h"

namespace vezl {

TmdbSeasonDetail TmdbSeasonDetail::decode(const nlohmann::json& json)
{
    const StrictObject object(json, "TmdbSeasonDetail");
    TmdbSeasonDetail record;
    record.seasonNumber = object.optional<std::int64_t>("season_number");
    record.name = object.optional<QString>("name");
    record.episodes = object.optional<std::vector<TmdbSeasonEpisode>>("episodes");
    return record;
}

} // namespace vezl
