/*
 * Decodes a find answer. Both result lists are read as required, unlike the optional lists in the
 * other records.
 */
#include "app/Data/Tmdb/TmdbFindResponse.h"

#include "app/Data/Tmdb/StrictObject.h"

namespace vezl {

TmdbFindResponse TmdbFindResponse::decode(const nlohmann::json& json)
{
    const StrictObject object(json, "TmdbFindResponse");
    TmdbFindResponse record;
    record.movieResults = object.required<std::vector<TmdbListItem>>("movie_results");
    record.tvResults = object.required<std::vector<TmdbListItem>>("tv_results");
    return record;
}

} // namespace vezl
