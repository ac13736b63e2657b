#pragma once
// TraktListItem: one watchlist entry ("movie", "show"; other kinds are ignored by readers).
#include "app/Data/Trakt/TraktMovie.h"
#include "app/Data/Trakt/TraktShow.h"
#include "app/Data/Trakt/TraktTime.h"

#include <optional>

namespace vezl {

struct TraktListItem {
    std::optional<TraktTime> listedAt;
    QString type;
    std::optional<TraktMovie> movie;
    std::optional<TraktShow> show;

    bool operator==(const TraktListItem&) const = default;
    static TraktListItem decode(const TraktJsonReader& in);
};

} // namespace vezl
