#pragma once
// TraktHistoryItem: one element of the watch history. `type` says which of movie, show and
// episode to read ("movie", "episode").
#include "app/Data/Trakt/TraktEpisode.h"
#include "app/Data/Trakt/TraktMovie.h"
#include "app/Data/Trakt/TraktShow.h"
#include "app/Data/Trakt/TraktTime.h"

#include <optional>

namespace vezl {

struct TraktHistoryItem {
    std::optional<std::int64_t> id;
    std::optional<TraktTime> watchedAt;
    QString type;
    std::optional<TraktMovie> movie;
    std::optional<TraktShow> show;
    std::optional<TraktEpisode> episode;

    bool operator==(const TraktHistoryItem&) const = default;
    static TraktHistoryItem decode(const TraktJsonReader& in);
};

} // namespace vezl
