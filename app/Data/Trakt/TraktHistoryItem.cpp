/*
 * Decodes one history element; only type is required, so an element without it throws
 * TraktDecodeError while every other member may be absent.
 */
#include "app/Data/Trakt/TraktHistoryItem.h"

#include "app/Data/Trakt/TraktJsonReader.h"

namespace vezl {

TraktHistoryItem TraktHistoryItem::decode(const TraktJsonReader& in)
{
    return {in.optional<std::int64_t>("id"), in.optional<TraktTime>("watchedAt"),
            in.required<QString>("type"),    in.optional<TraktMovie>("movie"),
            in.optional<TraktShow>("show"),  in.optional<TraktEpisode>("episode")};
}

} // namespace vezl
