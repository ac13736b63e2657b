/*
 * Decodes a show's optional title and year and its required ids from a JSON reader.
 */
#include "app/Data/Trakt/TraktShow.h"

#include "app/Data/Trakt/TraktJsonReader.h"

namespace vezl {

TraktShow TraktShow::decode(const TraktJsonReader& in)
{
    return {in.optional<QString>("title"), in.optional<std::int64_t>("year"), in.required<TraktIds>("ids")};
}

} // namespace vezl
