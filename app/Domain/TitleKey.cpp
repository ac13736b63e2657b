/*
 * Builds a title's store key from its IMDb id and its TMDB id, given as text or as a number.
 */
#include "app/Domain/TitleKey.h"

namespace vezl {

QString titleKey(const QString& imdbId, const std::optional<QString>& tmdbId)
{
    // Example: an empty IMDb id with TMDB "42" gives "tmdb:42".
    return !imdbId.isEmpty() ? imdbId : QStringLiteral("tmdb:") + tmdbId.value_or(QString());
}

QString titleKey(const QString& imdbId, std::optional<std::int64_t> tmdbId)
{
    // Formats the number in decimal and defers to the text overload.
    return titleKey(imdbId, tmdbId ? std::optional(QString::number(*tmdbId)) : std::nullopt);
}

} // namespace vezl
