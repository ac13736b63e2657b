/*
 * Builds the play routes, episode keys and stored entries of the film and series pages as pure
 * functions of their records. Ids come from routeImdbId, storedImdbId and decimal, start positions
 * from wholeSeconds, and the watched rule from fraction and episodeState. Because of this, an
 * episode row's state, its resume start and the series resume all agree. Nothing is kept between
 * calls.
 */
#include "app/Screens/Detail/TitleRoutes.h"

#include <algorithm>
#include <cmath>

namespace vezl::TitleRoutes {

namespace {

// The share of a known length at or above which an episode counts as watched: 540 s of 600 s is
// 0.9, so it is watched.
constexpr double kWatchedFraction = 0.9;

// The whole seconds of a position; 0 for one that is not a finite number above 0.
std::int64_t wholeSeconds(double position)
{
    // NaN, infinities, 0, negatives and positions at or above 9.0e18 all give 0; the upper bound
    // keeps the cast below within std::int64_t. For example, 125.9 gives 125.
    if (!std::isfinite(position) || !(position > 0) || position >= 9.0e18) return 0;
    return static_cast<std::int64_t>(std::trunc(position));
}

// Resuming needs at least one whole second and a completed flag that is not true; 0.7 s cuts to 0,
// so that entry is not resumable.
bool resumable(const ProgressEntry& entry)
{
    return wholeSeconds(entry.progress) > 0 && entry.completed != true;
}

// Always holds a value; it fills the optional TMDB id fields of stored entries and keys.
std::optional<QString> decimal(std::int64_t id) { return QString::number(id); }

} // namespace

std::optional<double> fraction(const ProgressEntry& entry)
{
    // The length must be above 0 and both numbers finite; a negative position still yields a
    // negative fraction.
    if (!(entry.duration > 0) || !std::isfinite(entry.progress) || !std::isfinite(entry.duration)) return std::nullopt;
    return entry.progress / entry.duration;
}

EpisodeState episodeState(const std::optional<ProgressEntry>& entry)
{
    if (!entry) return EpisodeState::none;
    if (entry->completed == true) return EpisodeState::watched;
    const auto f = fraction(*entry);
    // No fraction, or one of 0 or below, means no progress; 300 of 600 s gives 0.5, which is in
    // progress.
    if (!f || !(*f > 0)) return EpisodeState::none;
    return *f >= kWatchedFraction ? EpisodeState::watched : EpisodeState::inProgress;
}

QString percentText(const ProgressEntry& entry)
{
    const auto f = fraction(entry);
    if (!f) return {};
    // 0.257 gives floor(25.7), so "25%"; 1.4 is capped to "100%" and a negative fraction shows
    // "0%".
    return QString::asprintf("%d%%", int(std::floor(100 * std::clamp(*f, 0.0, 1.0))));
}

QString routeImdbId(const std::optional<QString>& imdbId, std::int64_t tmdbId)
{
    // An absent or empty IMDb id falls back, so TMDB id 1399 gives "tmdb:1399".
    return imdbId && !imdbId->isEmpty() ? *imdbId : QStringLiteral("tmdb:") + QString::number(tmdbId);
}

QString storedImdbId(const std::optional<QString>& imdbId) { return imdbId.value_or(QString()); }

PlayRoute filmPlay(const MovieDetail& movie)
{
    PlayRoute r;
    r.type = ContentType::movie;
    r.imdbId = routeImdbId(movie.imdbId, movie.tmdbId);
    r.tmdbId = movie.tmdbId;
    r.title = movie.title;
    r.posterUrl = movie.posterUrl;
    r.backdropUrl = movie.backdropUrl;
    r.logoUrl = movie.logoUrl;
    return r;
}

std::optional<PlayRoute> filmResume(const MovieDetail& movie, const std::optional<ProgressEntry>& entry)
{
    if (!entry || !resumable(*entry)) return std::nullopt;
    PlayRoute r;
    r.type = ContentType::movie;
    // An entry stored without an IMDb id resumes under the "tmdb:" form of the film's id; the
    // season and episode come from the entry.
    r.imdbId = entry->imdbId.isEmpty() ? routeImdbId(std::nullopt, movie.tmdbId) : entry->imdbId;
    r.tmdbId = movie.tmdbId;
    r.title = movie.title;
    r.season = entry->season;
    r.episode = entry->episode;
    r.resumeAt = wholeSeconds(entry->progress);
    r.posterUrl = movie.posterUrl;
    r.backdropUrl = movie.backdropUrl;
    return r;
}

PlayRoute seriesPlay(const TvDetail& series, std::int64_t selectedSeason)
{
    PlayRoute r;
    r.type = ContentType::tv;
    r.imdbId = routeImdbId(series.imdbId, series.tmdbId);
    r.tmdbId = series.tmdbId;
    r.title = series.title;
    r.season = selectedSeason;
    r.episode = 1;
    r.posterUrl = series.posterUrl;
    r.backdropUrl = series.backdropUrl;
    r.logoUrl = series.logoUrl;
    return r;
}

std::optional<PlayRoute> seriesResume(const TvDetail& series, const std::vector<ProgressEntry>& continueWatching)
{
    const QString imdb = storedImdbId(series.imdbId);
    const QString tmdb = QString::number(series.tmdbId);
    // Only the first tv entry that matches the IMDb id (when the series has one) or the TMDB id
    // text counts; an older entry of the same series is never tried.
    const auto it = std::find_if(continueWatching.begin(), continueWatching.end(), [&](const ProgressEntry& e) {
        return e.type == QLatin1String("tv") && ((!imdb.isEmpty() && e.imdbId == imdb) || e.tmdbId == tmdb);
    });
    // A match that is watched or not resumable gives no route at all.
    if (it == continueWatching.end() || !resumable(*it) || episodeState(*it) == EpisodeState::watched)
        return std::nullopt;
    PlayRoute r;
    r.type = ContentType::tv;
    r.imdbId = it->imdbId.isEmpty() ? routeImdbId(std::nullopt, series.tmdbId) : it->imdbId;
    r.tmdbId = series.tmdbId;
    r.title = series.title;
    r.season = it->season;
    r.episode = it->episode;
    r.resumeAt = wholeSeconds(it->progress);
    r.posterUrl = series.posterUrl;
    r.backdropUrl = series.backdropUrl;
    return r;
}

std::int64_t episodeSeason(const TmdbSeasonEpisode& episode, std::int64_t fallbackSeason)
{
    return episode.seasonNumber.value_or(fallbackSeason);
}

std::int64_t episodeNumber(const TmdbSeasonEpisode& episode) { return episode.episodeNumber.value_or(0); }

// Built from the same ids, season and number that watchedMark stores, so an episode row's key
// equals the progress key of the entry that marks it watched.
QString episodeKey(const TvDetail& series, const TmdbSeasonEpisode& episode, std::int64_t fallbackSeason)
{
    return progressKey(storedImdbId(series.imdbId), decimal(series.tmdbId), episodeSeason(episode, fallbackSeason),
                       episodeNumber(episode));
}

QString episodeTitle(const TmdbSeasonEpisode& episode)
{
    // Episode 7 named "Pilot" gives "7. Pilot"; without a number it reads "0. ".
    return QString::asprintf("%lld. ", static_cast<long long>(episodeNumber(episode))) + episode.name.value_or(QString());
}

PlayRoute episodeRoute(const TvDetail& series, const TmdbSeasonEpisode& episode, std::int64_t fallbackSeason,
                       const std::optional<ProgressEntry>& entry, bool resume)
{
    PlayRoute r;
    r.type = ContentType::tv;
    r.imdbId = routeImdbId(series.imdbId, series.tmdbId);
    r.tmdbId = series.tmdbId;
    r.title = series.title;
    r.season = episodeSeason(episode, fallbackSeason);
    r.episode = episodeNumber(episode);
    // Without resume, or for a completed or watched entry, resumeAt is left as PlayRoute sets it.
    if (resume && entry && entry->completed != true && episodeState(entry) != EpisodeState::watched)
        r.resumeAt = wholeSeconds(entry->progress);
    r.posterUrl = series.posterUrl;
    r.backdropUrl = series.backdropUrl;
    r.logoUrl = series.logoUrl;
    return r;
}

ProgressEntry watchedMark(const TvDetail& series, const TmdbSeasonEpisode& episode, std::int64_t fallbackSeason,
                          std::int64_t nowMs)
{
    ProgressEntry e;
    e.imdbId = storedImdbId(series.imdbId);
    e.tmdbId = decimal(series.tmdbId);
    e.type = QStringLiteral("tv");
    e.season = episodeSeason(episode, fallbackSeason);
    e.episode = episodeNumber(episode);
    e.title = series.title;
    e.poster = series.posterUrl;
    e.background = series.backdropUrl;
    e.updatedAt = nowMs;
    // The mark carries no position or length; episodeState counts it as watched through completed
    // alone.
    e.completed = true;
    return e;
}

StreamRequest prefetchRequest(const TvDetail& series, const TmdbSeasonEpisode& episode, std::int64_t fallbackSeason)
{
    StreamRequest r;
    r.type = ContentType::tv;
    r.imdbId = routeImdbId(series.imdbId, series.tmdbId);
    r.tmdbId = series.tmdbId;
    r.title = series.title;
    r.season = episodeSeason(episode, fallbackSeason);
    r.episode = episodeNumber(episode);
    // The prefetch asks for Arabic subtitles and makes them the default.
    r.subLang = QStringLiteral("ara");
    r.subDefault = true;
    return r;
}

WatchlistEntry listEntry(const MovieDetail& movie)
{
    WatchlistEntry e;
    e.imdbId = storedImdbId(movie.imdbId);
    e.tmdbId = decimal(movie.tmdbId);
    e.type = QStringLiteral("movie");
    e.title = movie.title;
    e.poster = movie.posterUrl;
    e.background = movie.backdropUrl;
    e.year = movie.releaseYear;
    return e;
}

WatchlistEntry listEntry(const TvDetail& series)
{
    WatchlistEntry e;
    e.imdbId = storedImdbId(series.imdbId);
    e.tmdbId = decimal(series.tmdbId);
    e.type = QStringLiteral("tv");
    e.title = series.title;
    e.poster = series.posterUrl;
    e.background = series.backdropUrl;
    e.year = series.firstAirYear;
    return e;
}

} // namespace vezl::TitleRoutes
