/*
 * Turns queued local operations into the grouped payloads the service accepts, and removes resume
 * points on the service. buildSyncItems sorts operations into movies, episodes with their own
 * service ids, and per-series season maps; toShows and unlessEmpty shape the result so that an
 * empty group is absent rather than an empty list. Removing resume points fetches the service's
 * list through fetchPlayback, maps each entry to a local key with playbackKey, and deletes each
 * match through deletePlayback.
 */
#include "app/Data/Trakt/TraktSyncEngine.h"

#include "app/Data/Trakt/TraktError.h"
#include "app/Data/Trakt/TraktLogging.h"
#include "app/Data/Trakt/TraktSyncKeys.h"

#include <map>
#include <set>

namespace vezl {

namespace {

// Ids of one series plus its episodes grouped by season number; std::map keeps the seasons in
// ascending order.
struct SeriesEntry {
    TraktIds ids;
    std::map<std::int64_t, std::vector<TraktSyncShow::Season::Episode>> seasons;
};

// Builds one show per series key, in key order; a series with no episodes gets seasons left absent
// rather than an empty list.
std::vector<TraktSyncShow> toShows(const std::map<QString, SeriesEntry>& series)
{
    std::vector<TraktSyncShow> shows;
    for (const auto& [key, entry] : series) {
        TraktSyncShow show{entry.ids, std::nullopt};
        if (!entry.seasons.empty()) {
            show.seasons.emplace();
            for (const auto& [number, episodes] : entry.seasons) show.seasons->push_back({number, episodes});
        }
        shows.push_back(std::move(show));
    }
    return shows;
}

// Returns nullopt for an empty list, so an empty group is absent from the payload rather than
// present and empty.
template <typename T>
std::optional<std::vector<T>> unlessEmpty(std::vector<T> list)
{
    if (list.empty()) return std::nullopt;
    return list;
}

} // namespace

// Operations with neither an IMDb nor a TMDB id are dropped; withWatchedAt stamps each item with
// its operation's time, and history batches pass true while watchlist batches pass false.
QCoro::Task<TraktSyncItems> TraktSyncEngine::buildSyncItems(std::vector<TraktOp> ops, bool withWatchedAt)
{
    // The resolver is awaited inside the loop, so the engine can be destroyed meanwhile; the
    // QPointer lets later iterations skip the resolver instead of calling into a dead object.
    QPointer<TraktSyncEngine> self(this);
    std::vector<TraktSyncMovie> movies;
    std::vector<TraktSyncEpisode> episodes;
    std::map<QString, SeriesEntry> series;
    for (const TraktOp& op : ops) {
        std::optional<QString> imdb;
        // An empty IMDb string counts as no id.
        if (!op.imdbId.isEmpty()) imdb = op.imdbId;
        if (!imdb && !op.tmdbId) continue;
        const TraktIds ids{std::nullopt, std::nullopt, imdb, op.tmdbId};
        std::optional<TraktTime> watchedAt;
        if (withWatchedAt) watchedAt = traktTimeFromMs(op.at);

        if (op.type == u"movie") {
            movies.push_back({ids, watchedAt});
            continue;
        }
        // Episodes of the same series share one entry under this key, so several watched episodes
        // go out under a single show.
        const QString seriesKey = TraktSyncKeys::key(op.imdbId, op.tmdbId);
        if (op.season && op.episode) {
            // When the resolver gives the episode's own ids, the episode is sent on its own;
            // otherwise it falls back to the show, season and episode grouping below.
            if (op.tmdbId && self && self->episodeIdsResolver) {
                const auto own = co_await self->episodeIdsResolver(*op.tmdbId, *op.season, *op.episode);
                if (own) {
                    episodes.push_back({*own, watchedAt});
                    continue;
                }
            }
            // try_emplace keeps the first operation's ids for a key, so later operations of that
            // series only add episodes.
            auto& entry = series.try_emplace(seriesKey, SeriesEntry{ids, {}}).first->second;
            entry.seasons[*op.season].push_back({*op.episode, watchedAt});
        } else {
            // If the same series also has episode operations, their seasons are kept and this
            // whole-series operation adds nothing further.
            series.try_emplace(seriesKey, SeriesEntry{ids, {}});
        }
    }
    co_return TraktSyncItems{unlessEmpty(std::move(movies)), unlessEmpty(toShows(series)),
                             unlessEmpty(std::move(episodes))};
}

// Maps a service resume point to the local key used by the progress store: the movie's ids, or the
// show's ids plus season and episode number. Unknown types, missing parts, or ids that yield no
// local ids all give nullopt.
std::optional<QString> TraktSyncEngine::playbackKey(const TraktPlaybackItem& item)
{
    if (item.type == u"movie" && item.movie) {
        const auto ids = TraktSyncKeys::localIds(item.movie->ids);
        if (!ids) return std::nullopt;
        return TraktSyncKeys::key(ids->imdb, ids->tmdb);
    }
    if (item.type == u"episode" && item.show && item.episode && item.episode->season && item.episode->number) {
        const auto ids = TraktSyncKeys::localIds(item.show->ids);
        if (!ids) return std::nullopt;
        return TraktSyncKeys::key(ids->imdb, ids->tmdb, item.episode->season, item.episode->number);
    }
    return std::nullopt;
}

// The service lists and deletes resume points only by its own entry id: fetch them, match by
// key, delete each match in turn.
QCoro::Task<> TraktSyncEngine::removePlaybackBatch(std::vector<TraktOp> ops, QString token, Guard guard)
{
    if (ops.empty()) co_return;
    const std::vector<TraktPlaybackItem> entries = co_await fetchPlayback(token, guard);
    std::set<QString> keys;
    for (const auto& op : ops) keys.insert(op.itemKey());
    for (const auto& entry : entries) {
        // An entry without a service id cannot be deleted.
        if (!entry.id) continue;
        const auto key = playbackKey(entry);
        if (!key || !keys.contains(*key)) continue;
        // Deletions run one after another, so each one can wait out its own rate limit.
        co_await deletePlayback(*entry.id, token, guard);
    }
}

// Rate limits are waited out (three tries in all); a refused token is refreshed once. `token`
// becomes the refreshed one, for the deletions that follow.
QCoro::Task<std::vector<TraktPlaybackItem>> TraktSyncEngine::fetchPlayback(QString& token, Guard guard)
{
    // tries counts every failure, refusals included; with rateLimitTries set to 3, two rate-limit
    // waits happen and the third failure is thrown.
    int tries = 0;
    bool refreshed = false;
    for (;;) {
        std::optional<TraktError> failure;
        try {
            auto list = co_await m_api.playback(token, guard.cancel);
            guard.check();
            co_return list;
        } catch (const TraktError& e) {
            failure = e;
        }
        // Cancellation is checked before any retry, so a cancelled run stops instead of waiting or
        // refreshing.
        guard.check();
        ++tries;
        if (failure->kind() == TraktError::Kind::rateLimited && tries < m_timings.rateLimitTries) {
            co_await waitAfterRateLimit(failure->retryAfter(), guard);
        } else if (failure->kind() == TraktError::Kind::unauthorized && !refreshed) {
            refreshed = true;
            token = co_await m_auth.validToken(true);
            guard.check();
        } else {
            throw *failure;
        }
    }
}

// A rate-limited delete is retried once after the wait; any other error, or a failure of the
// retry, propagates to removePlaybackBatch.
QCoro::Task<> TraktSyncEngine::deletePlayback(std::int64_t id, QString token, Guard guard)
{
    std::optional<TraktError> failure;
    try {
        co_await m_api.removePlayback(id, token, guard.cancel);
        co_return;
    } catch (const TraktError& e) {
        failure = e;
    }
    guard.check();
    if (failure->kind() != TraktError::Kind::rateLimited) throw *failure;
    co_await waitAfterRateLimit(failure->retryAfter(), guard);
    co_await m_api.removePlayback(id, token, guard.cancel);
    guard.check();
}

} // namespace vezl
