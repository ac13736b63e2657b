#pragma once
// titleKey: the key a film or series is known by in the stores: its IMDb id, or "tmdb:" and its
// TMDB id (decimal text) when the IMDb id is empty. Progress keys of episodes extend it.
#include <QString>

#include <cstdint>
#include <optional>

namespace vezl {

QString titleKey(const QString& imdbId, const std::optional<QString>& tmdbId);
QString titleKey(const QString& imdbId, std::optional<std::int64_t> tmdbId);

} // namespace vezl
