#pragma once
// TitleRoutes: what the film and series pages and their episode rows hand out and store, as
// plain functions of the records and the progress entries they read:
//
// - Play routes: film play and resume, series play and resume, an episode's route. Start
//   positions are whole seconds (the position cut toward zero); a position that is not a
//   finite number starts at the beginning. A title without an IMDb id is asked for as
//   "tmdb:" + its TMDB id, so add-ons can still be asked for it.
// - Episode states: watched when the entry is completed or at least 90 % of a known length
//   was seen; in progress below that; neither without an entry, a position or a known length.
//   The series page resumes only an episode that is not watched by this rule, so "متابعة"
//   never continues an episode its row shows as watched.
// - What the pages store: the watchlist entry of a title, the entry that marks an episode
//   watched, and the stream request an episode row prefetches.
// Pure; any thread.
#include "app/Data/Tmdb/TmdbSeasonEpisode.h"
#include "app/Domain/MovieDetail.h"
#include "app/Domain/ProgressEntry.h"
#include "app/Domain/Routes.h"
#include "app/Domain/StreamRequest.h"
#include "app/Domain/TvDetail.h"
#include "app/Domain/WatchlistEntry.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vezl::TitleRoutes {

enum class EpisodeState { none, inProgress, watched };

// The fraction seen (progress / duration); nothing without a length above 0 or a finite position.
std::optional<double> fraction(const ProgressEntry& entry);
EpisodeState episodeState(const std::optional<ProgressEntry>& entry);
// "25%" for 0.257 (the fraction capped at 1); "" when the fraction is not defined.
QString percentText(const ProgressEntry& entry);

// The id a route carries: the IMDb id, or "tmdb:" + the TMDB id when it has none.
QString routeImdbId(const std::optional<QString>& imdbId, std::int64_t tmdbId);
// The id a stored entry carries: the IMDb id, or the empty text.
QString storedImdbId(const std::optional<QString>& imdbId);

PlayRoute filmPlay(const MovieDetail& movie);
// Nothing unless the entry has a finite position above 0 and is not completed.
std::optional<PlayRoute> filmResume(const MovieDetail& movie, const std::optional<ProgressEntry>& entry);
PlayRoute seriesPlay(const TvDetail& series, std::int64_t selectedSeason);
// The newest of `continueWatching` (newest first) that is an episode of the series; the route
// only when that entry has a finite position above 0 and is neither completed nor watched.
std::optional<PlayRoute> seriesResume(const TvDetail& series, const std::vector<ProgressEntry>& continueWatching);

// An episode's season (its own, else the page's) and number (0 when absent).
std::int64_t episodeSeason(const TmdbSeasonEpisode& episode, std::int64_t fallbackSeason);
std::int64_t episodeNumber(const TmdbSeasonEpisode& episode);
QString episodeKey(const TvDetail& series, const TmdbSeasonEpisode& episode, std::int64_t fallbackSeason);
// "7. " followed by the name (nothing when absent).
QString episodeTitle(const TmdbSeasonEpisode& episode);
// With `resume`, an entry neither completed nor watched starts at its position; else 0.
PlayRoute episodeRoute(const TvDetail& series, const TmdbSeasonEpisode& episode, std::int64_t fallbackSeason,
                       const std::optional<ProgressEntry>& entry, bool resume);
ProgressEntry watchedMark(const TvDetail& series, const TmdbSeasonEpisode& episode, std::int64_t fallbackSeason,
                          std::int64_t nowMs);
StreamRequest prefetchRequest(const TvDetail& series, const TmdbSeasonEpisode& episode, std::int64_t fallbackSeason);

WatchlistEntry listEntry(const MovieDetail& movie);
WatchlistEntry listEntry(const TvDetail& series);

} // namespace vezl::TitleRoutes
