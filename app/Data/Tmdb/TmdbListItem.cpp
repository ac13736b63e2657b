/*
 * Decodes one list entry from a JSON object through StrictObject, which takes the object and the
 * record's name. Only "id" is read with required(); every other member goes through optional(), so
 * whether a member may be absent is decided here, member by member.
 */
#include "app/Data/Tmdb/TmdbListItem.h"

#include "app/Data/Tmdb/StrictObject.h"

namespace vezl {

TmdbListItem TmdbListItem::decode(const nlohmann::json& json)
{
    const StrictObject object(json, "TmdbListItem");
    TmdbListItem record;
    // A missing or ill-typed id makes required() throw TmdbDecodeError, which leaves decode() and
    // fails the whole entry.
    record.id = object.required<std::int64_t>("id");
    record.title = object.optional<QString>("title");
    record.name = object.optional<QString>("name");
    record.originalTitle = object.optional<QString>("original_title");
    record.originalName = object.optional<QString>("original_name");
    record.overview = object.optional<QString>("overview");
    record.posterPath = object.optional<QString>("poster_path");
    record.backdropPath = object.optional<QString>("backdrop_path");
    record.releaseDate = object.optional<QString>("release_date");
    record.firstAirDate = object.optional<QString>("first_air_date");
    record.voteAverage = object.optional<double>("vote_average");
    record.voteCount = object.optional<std::int64_t>("vote_count");
    record.adult = object.optional<bool>("adult");
    record.popularity = object.optional<double>("popularity");
    record.genreIds = object.optional<std::vector<std::int64_t>>("genre_ids");
    record.mediaType = object.optional<QString>("media_type");
    return record;
}

} // namespace vezl
