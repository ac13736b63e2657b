/*
 * Decodes one cast entry from a JSON object. Only "id" is read as required, so an entry whose
 * other keys are absent still decodes with those fields empty.
 */
#include "app/Data/Tmdb/TmdbCastMember.h"

#include "app/Data/Tmdb/StrictObject.h"

namespace vezl {

TmdbCastMember TmdbCastMember::decode(const nlohmann::json& json)
{
    const StrictObject object(json, "TmdbCastMember");
    TmdbCastMember record;
    record.id = object.required<std::int64_t>("id");
    record.name = object.optional<QString>("name");
    record.character = object.optional<QString>("character");
    record.profilePath = object.optional<QString>("profile_path");
    record.order = object.optional<std::int64_t>("order");
    return record;
}

} // namespace vezl
