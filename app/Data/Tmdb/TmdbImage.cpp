/*
 * Decodes one image in which the file path is required and the language code is optional.
 */
#include "app/Data/Tmdb/TmdbImage.h"

#include "app/Data/Tmdb/StrictObject.h"

namespace vezl {

TmdbImage TmdbImage::decode(const nlohmann::json& json)
{
    const StrictObject object(json, "TmdbImage");
    TmdbImage record;
    record.filePath = object.required<QString>("file_path");
    record.iso6391 = object.optional<QString>("iso_639_1");
    return record;
}

} // namespace vezl
