/*
 * Decodes a list page leniently: each member is read with required() and its TmdbDecodeError is
 * caught, so the page falls back to 1 and the results to none, independently of each other.
 */
#include "app/Data/Tmdb/TmdbListResponse.h"

#include "app/Data/Tmdb/StrictObject.h"

namespace vezl {

TmdbListResponse TmdbListResponse::decode(const nlohmann::json& json)
{
    const StrictObject object(json, "TmdbListResponse");
    TmdbListResponse response;
    try {
        response.page = object.required<std::int64_t>("page");
    } catch (const TmdbDecodeError&) {
        response.page = 1;
    }
    try {
        // Any one malformed entry fails the whole vector, so the page keeps no results rather than
        // a partial list.
        response.results = object.required<std::vector<TmdbListItem>>("results");
    } catch (const TmdbDecodeError&) {
        response.results.clear();
    }
    return response;
}

} // namespace vezl
