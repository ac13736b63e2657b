/*
 * Decodes one watchlist entry. Only `type` is read as required; the list time and both the movie
 * and show payloads are read as optional.
 */
#include "app/Data/Trakt/TraktListItem.h"

#include "app/Data/Trakt/TraktJsonReader.h"

namespace vezl {

TraktListItem TraktListItem::decode(const TraktJsonReader& in)
{
    return {in.optional<TraktTime>("listedAt"), in.required<QString>("type"), in.optional<TraktMovie>("movie"),
            in.optional<TraktShow>("show")};
}

} // namespace vezl
