#pragma once
// TraktPlaybackItem: one resume point. `progress` is the watched share in percent; `id` is what
// the resume-point deletion takes.
#include "app/Data/Trakt/TraktEpisode.h"
#include "app/Data/Trakt/TraktMovie.h"
#include "app/Data/Trakt/TraktShow.h"
#include "app/Data/Trakt/TraktTime.h"

#include <optional>

namespace vezl {

struct TraktPlaybackItem {
    std::optional<std::int64_t> id;
    double progress = 0;
    std::optional<TraktTime> pausedAt;
    QString type;
    std::optional<TraktMovie> movie;
    std::optional<TraktShow> show;
    std::optional<TraktEpisode> episode;

    bool operator==(const TraktPlaybackItem&) const = default;
    static TraktPlaybackItem decode(const TraktJsonReader& in);
};

} // namespace vezl
