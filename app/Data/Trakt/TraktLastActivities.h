/*
 * Declares the aggregate of Trakt's last-activity timestamps. It nests one type per section: Media
 * for both films and episodes, Shows and Watchlist. Each level has its own static decode, and each
 * has defaulted equality that compares every field, so two decoded replies can be compared as a
 * whole.
 */
#pragma once
// TraktLastActivities: when the account's history, resume points and watchlist last changed.
#include "app/Data/Trakt/TraktTime.h"

#include <optional>

namespace vezl {

// A forward declaration is enough here because the decoders take the reader only by reference and
// are defined in the .cpp.
class TraktJsonReader;

struct TraktLastActivities {
    // Films and episodes share one layout.
    struct Media {
        std::optional<TraktTime> watchedAt;
        std::optional<TraktTime> watchlistedAt;
        std::optional<TraktTime> pausedAt;
        bool operator==(const Media&) const = default;
        static Media decode(const TraktJsonReader& in);
    };
    struct Shows {
        std::optional<TraktTime> watchlistedAt;
        bool operator==(const Shows&) const = default;
        static Shows decode(const TraktJsonReader& in);
    };
    struct Watchlist {
        std::optional<TraktTime> updatedAt;
        bool operator==(const Watchlist&) const = default;
        static Watchlist decode(const TraktJsonReader& in);
    };

    std::optional<TraktTime> all;
    std::optional<Media> movies;
    std::optional<Media> episodes;
    std::optional<Shows> shows;
    std::optional<Watchlist> watchlist;

    bool operator==(const TraktLastActivities&) const = default;
    static TraktLastActivities decode(const TraktJsonReader& in);
};

} // namespace vezl
