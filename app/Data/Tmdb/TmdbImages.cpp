/*
 * Decodes an images object with three optional lists: logos, posters and backdrops. Each element
 * of each list goes through TmdbImage::decode.
 */
#include "app/Data/Tmdb/TmdbImages.h"

#include "app/Data/Tmdb/StrictObject.h"

namespace vezl {

TmdbImages TmdbImages::decode(const nlohmann::json& json)
{
    const StrictObject object(json, "TmdbImages");
    TmdbImages record;
    record.logos = object.optional<std::vector<TmdbImage>>("logos");
    record.posters = object.optional<std::vector<TmdbImage>>("posters");
    record.backdrops = object.optional<std::vector<TmdbImage>>("backdrops");
    return record;
}

} // namespace vezl
