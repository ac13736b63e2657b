/*
 * Decodes one translation entry: the two code strings and the nested data object are read as
 * optional fields through StrictObject, labelled with the type name.
 */
#include "app/Data/Tmdb/TmdbTranslation.h"

#include "app/Data/Tmdb/StrictObject.h"

namespace vezl {

TmdbTranslation TmdbTranslation::decode(const nlohmann::json& json)
{
    const StrictObject object(json, "TmdbTranslation");
    TmdbTranslation record;
    record.iso6391 = object.optional<QString>("iso_639_1");
    record.iso31661 = object.optional<QString>("iso_3166_1");
    record.data = object.optional<TmdbTranslationData>("data");
    return record;
}

} // namespace vezl
