/*
 * Reads and writes the four identifiers under the same keys, each optional when read; these
 * single-word lowercase keys are unchanged by the snake and camel conversions.
 */
#include "app/Data/Trakt/TraktIds.h"

#include "app/Data/Trakt/TraktJsonReader.h"
#include "app/Data/Trakt/TraktJsonWriter.h"

namespace vezl {

TraktIds TraktIds::decode(const TraktJsonReader& in)
{
    return {in.optional<std::int64_t>("trakt"), in.optional<QString>("slug"), in.optional<QString>("imdb"),
            in.optional<std::int64_t>("tmdb")};
}

nlohmann::json TraktIds::encode() const
{
    return TraktJsonWriter().put("trakt", trakt).put("slug", slug).put("imdb", imdb).put("tmdb", tmdb).take();
}

} // namespace vezl
