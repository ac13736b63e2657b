/*
 * Decodes Trakt's last-activities reply into TraktLastActivities. The top-level decode reads each
 * section from the reader as its nested type: films and episodes as Media, then Shows and
 * Watchlist. Every timestamp and every section is read as optional, and none as required.
 */
#include "app/Data/Trakt/TraktLastActivities.h"

#include "app/Data/Trakt/TraktJsonReader.h"

namespace vezl {

TraktLastActivities::Media TraktLastActivities::Media::decode(const TraktJsonReader& in)
{
    // The brace list fills fields in declaration order (watchedAt, watchlistedAt, pausedAt), so
    // the keys here must follow that order.
    return {in.optional<TraktTime>("watchedAt"), in.optional<TraktTime>("watchlistedAt"),
            in.optional<TraktTime>("pausedAt")};
}

TraktLastActivities::Shows TraktLastActivities::Shows::decode(const TraktJsonReader& in)
{
    return {in.optional<TraktTime>("watchlistedAt")};
}

TraktLastActivities::Watchlist TraktLastActivities::Watchlist::decode(const TraktJsonReader& in)
{
    return {in.optional<TraktTime>("updatedAt")};
}

TraktLastActivities TraktLastActivities::decode(const TraktJsonReader& in)
{
    // The order follows the struct's fields: all, movies, episodes, shows, watchlist. Films and
    // episodes both decode as Media.
    return {in.optional<TraktTime>("all"), in.optional<Media>("movies"), in.optional<Media>("episodes"),
            in.optional<Shows>("shows"), in.optional<Watchlist>("watchlist")};
}

} // namespace vezl
