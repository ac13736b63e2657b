/*
 * Decodes a credits object whose only field is an optional cast list. Each element is decoded by
 * TmdbCastMember::decode through StrictObject.
 */
#include "app/Data/Tmdb/TmdbCredits.h"

#include "app/Data/Tmdb/StrictObject.h"

namespace vezl {

TmdbCredits TmdbCredits::decode(const nlohmann::json& json)
{
    const StrictObject object(json, "TmdbCredits");
    TmdbCredits record;
    record.cast = object.optional<std::vector<TmdbCastMember>>("cast");
    return record;
}

} // namespace vezl
