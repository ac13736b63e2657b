#pragma once
// TraktScrobbleBody: the body of every scrobble call (written only). `progress` is the watched
// share in percent.
#include "app/Data/Trakt/TraktIds.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace vezl {

struct TraktScrobbleBody {
    struct MediaRef {
        TraktIds ids;
        bool operator==(const MediaRef&) const = default;
        nlohmann::json encode() const;
    };
    struct EpisodeRef {
        std::optional<std::int64_t> season;
        std::optional<std::int64_t> number;
        std::optional<TraktIds> ids;
        bool operator==(const EpisodeRef&) const = default;
        nlohmann::json encode() const;
    };

    std::optional<MediaRef> movie;
    std::optional<MediaRef> show;
    std::optional<EpisodeRef> episode;
    double progress = 0;

    bool operator==(const TraktScrobbleBody&) const = default;
    nlohmann::json encode() const;
};

} // namespace vezl
