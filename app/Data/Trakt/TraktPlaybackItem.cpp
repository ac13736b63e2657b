/*
 * Decodes one resume point. `progress` and `type` are read as required; the id, the pause time and
 * the movie, show and episode payloads are optional, all in declaration order.
 */
#include "app/Data/Trakt/TraktPlaybackItem.h"

#include "app/Data/Trakt/TraktJsonReader.h"

namespace vezl {

TraktPlaybackItem TraktPlaybackItem::decode(const TraktJsonReader& in)
{
    return {in.optional<std::int64_t>("id"),     in.required<double>("progress"),  in.optional<TraktTime>("pausedAt"),
            in.required<QString>("type"),        in.optional<TraktMovie>("movie"), in.optional<TraktShow>("show"),
            in.optional<TraktEpisode>("episode")};
}

} // namespace vezl
