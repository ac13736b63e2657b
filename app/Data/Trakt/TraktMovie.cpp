/*
 * Decodes a film. `ids` is read as required, while title, year and runtime are optional; all four
 * are filled in declaration order.
 */
#include "app/Data/Trakt/TraktMovie.h"

#include "app/Data/Trakt/TraktJsonReader.h"

namespace vezl {

TraktMovie TraktMovie::decode(const TraktJsonReader& in)
{
    return {in.optional<QString>("title"), in.optional<std::int64_t>("year"), in.optional<std::int64_t>("runtime"),
            in.required<TraktIds>("ids")};
}

} // namespace vezl
