#pragma once
// TraktSyncKeys: the one key form every match of the sync uses (queued operations, tombstones,
// Trakt entries and local entries): the IMDb id when not empty, else "tmdb:" and the TMDB id in
// decimal ("tmdb:" alone without one), then ":season:episode" when both are given. A TMDB id
// held as text is parsed first ("0123" and "123" give one key), so watched and unwatched marks
// of one item always meet.
#include "app/Data/Trakt/TraktIds.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace vezl {

class TraktSyncKeys {
public:
    static QString key(const QString& imdbId, std::optional<std::int64_t> tmdbId,
                       std::optional<std::int64_t> season = std::nullopt,
                       std::optional<std::int64_t> episode = std::nullopt);
    static QString key(const QString& imdbId, const std::optional<QString>& tmdbText,
                       std::optional<std::int64_t> season = std::nullopt,
                       std::optional<std::int64_t> episode = std::nullopt);

    // A decimal integer with an optional leading sign and nothing else; absent otherwise.
    static std::optional<std::int64_t> parseTmdbId(const std::optional<QString>& text);

    // The local pair of Trakt ids: the IMDb id (empty when absent) and the TMDB id as decimal
    // text; absent when neither is there.
    struct LocalIds {
        QString imdb;
        std::optional<QString> tmdb;
    };
    static std::optional<LocalIds> localIds(const TraktIds& ids);
};

} // namespace vezl
