#pragma once
// TraktEpisode: an episode as Trakt lists it. `runtime` in minutes.
#include "app/Data/Trakt/TraktIds.h"

#include <optional>

namespace vezl {

struct TraktEpisode {
    std::optional<std::int64_t> season;
    std::optional<std::int64_t> number;
    std::optional<QString> title;
    std::optional<std::int64_t> runtime;
    std::optional<TraktIds> ids;

    bool operator==(const TraktEpisode&) const = default;
    static TraktEpisode decode(const TraktJsonReader& in);
};

} // namespace vezl
