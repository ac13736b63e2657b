/*
 * Decodes a translation's data object, reading title and name as optional strings through
 * StrictObject under the type's name.
 */
#include "app/Data/Tmdb/TmdbTranslationData.h"

#include "app/Data/Tmdb/StrictObject.h"

namespace vezl {

TmdbTranslationData TmdbTranslationData::decode(const nlohmann::json& json)
{
    const StrictObject object(json, "TmdbTranslationData");
    TmdbTranslationData record;
    record.title = object.optional<QString>("title");
    record.name = object.optional<QString>("name");
    return record;
}

} // namespace vezl
