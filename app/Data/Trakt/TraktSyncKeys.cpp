/*
 * Builds the one match key the sync uses and turns Trakt ids into the local id pair. Both key
 * overloads end in progressKey with the TMDB id as decimal text. The text overload first parses
 * that text, so different spellings of one number meet.
 */
#include "app/Data/Trakt/TraktSyncKeys.h"

#include "app/Domain/ProgressEntry.h"

namespace vezl {

QString TraktSyncKeys::key(const QString& imdbId, std::optional<std::int64_t> tmdbId,
                           std::optional<std::int64_t> season, std::optional<std::int64_t> episode)
{
    std::optional<QString> text;
    if (tmdbId) text = QString::number(*tmdbId);
    return progressKey(imdbId, text, season, episode);
}

QString TraktSyncKeys::key(const QString& imdbId, const std::optional<QString>& tmdbText,
                           std::optional<std::int64_t> season, std::optional<std::int64_t> episode)
{
    // A non-empty IMDb id decides the key alone, so the TMDB text is neither parsed nor used.
    if (!imdbId.isEmpty()) return key(imdbId, std::optional<std::int64_t>(), season, episode);
    // Parsing gives a number, so "0123" and "123" both reach the integer overload as 123 and yield
    // one key. Text that does not parse counts as no TMDB id.
    return key(imdbId, parseTmdbId(tmdbText), season, episode);
}

std::optional<std::int64_t> TraktSyncKeys::parseTmdbId(const std::optional<QString>& text)
{
    if (!text || text->isEmpty()) return std::nullopt;
    QString digits = *text;
    // Only one leading plus is stripped, so "++5" is still rejected below, and a lone "+" becomes
    // empty.
    if (digits.startsWith(u'+')) digits.remove(0, 1);
    if (digits.isEmpty() || digits.startsWith(u'+')) return std::nullopt;
    // After an optional minus sign, only ASCII digits are admitted.
    for (int i = digits.startsWith(u'-') ? 1 : 0; i < digits.size(); ++i)
        if (digits[i] < u'0' || digits[i] > u'9') return std::nullopt;
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    // This still fails for a lone "-" and for values beyond the 64-bit range.
    if (!ok) return std::nullopt;
    return value;
}

std::optional<TraktSyncKeys::LocalIds> TraktSyncKeys::localIds(const TraktIds& ids)
{
    LocalIds local{ids.imdb.value_or(QString()), std::nullopt};
    if (ids.tmdb) local.tmdb = QString::number(*ids.tmdb);
    // A Trakt item with neither id cannot be keyed, so it gives nothing.
    if (local.imdb.isEmpty() && !local.tmdb) return std::nullopt;
    return local;
}

} // namespace vezl
