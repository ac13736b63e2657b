/*
 * Decodes a listed episode; every member is optional, so a missing or null one leaves that field
 * empty instead of failing the decode.
 */
#include "app/Data/Trakt/TraktEpisode.h"

#include "app/Data/Trakt/TraktJsonReader.h"

namespace vezl {

TraktEpisode TraktEpisode::decode(const TraktJsonReader& in)
{
    return {in.optional<std::int64_t>("season"), in.optional<std::int64_t>("number"), in.optional<QString>("title"),
            in.optional<std::int64_t>("runtime"), in.optional<TraktIds>("ids")};
}

} // namespace vezl
