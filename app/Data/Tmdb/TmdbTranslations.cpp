/*
 * Decodes the wrapper object whose "translations" key holds the list of TmdbTranslation entries,
 * read as one optional vector.
 */
#include "app/Data/Tmdb/TmdbTranslations.h"

#include "app/Data/Tmdb/StrictObject.h"

namespace vezl {

TmdbTranslations TmdbTranslations::decode(const nlohmann::json& json)
{
    const StrictObject object(json, "TmdbTranslations");
    TmdbTranslations record;
    record.translations = object.optional<std::vector<TmdbTranslation>>("translations");
    return record;
}

} // namespace vezl
