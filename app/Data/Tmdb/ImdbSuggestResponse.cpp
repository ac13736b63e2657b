/*
 * Decodes the suggestion answer through StrictObject. The answer and each entry must be JSON
 * objects, and every present field must be of the right kind, or TmdbDecodeError is thrown.
 */
#include "app/Data/Tmdb/ImdbSuggestResponse.h"

#include "app/Data/Tmdb/StrictObject.h"

namespace vezl {

ImdbSuggestResponse::Entry ImdbSuggestResponse::Entry::decode(const nlohmann::json& json)
{
    const StrictObject object(json, "ImdbSuggestResponse.Entry");
    Entry entry;
    entry.id = object.optional<QString>("id");
    entry.qid = object.optional<QString>("qid");
    return entry;
}

ImdbSuggestResponse ImdbSuggestResponse::decode(const nlohmann::json& json)
{
    const StrictObject object(json, "ImdbSuggestResponse");
    ImdbSuggestResponse response;
    // A present "d" must be an array of entry objects. One bad entry throws for the whole
    // response.
    response.d = object.optional<std::vector<Entry>>("d");
    return response;
}

} // namespace vezl
