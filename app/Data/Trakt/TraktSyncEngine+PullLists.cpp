/*
 * Applies the service's resume points and watchlist to the local stores, and fills entries with
 * catalogue titles and pictures. Each remote item is mapped to a local key. An item is skipped
 * when it has a tombstone at least as new, when an operation queued against it would undo it, or
 * when the local data is at least as new; this keeps pending local edits in place. Store writes
 * are bracketed by m_isApplyingRemote, so recordingAllowed refuses to queue operations while they
 * run. A full watchlist pull also removes local entries that are absent remotely, but only once an
 * earlier full pull exists.
 */
#include "app/Data/Trakt/TraktSyncEngine.h"

#include "app/Data/Trakt/TraktLogging.h"
#include "app/Data/Trakt/TraktSyncKeys.h"

#include <algorithm>

namespace vezl {

// Tells whether the queue holds an operation of this kind for the same item key, so a pull does
// not undo a local change that has not been pushed yet.
bool TraktSyncEngine::hasQueued(TraktOp::Kind kind, const QString& key) const
{
    return std::any_of(m_state.pendingOps.begin(), m_state.pendingOps.end(),
                       [&](const TraktOp& op) { return op.kind == kind && op.itemKey() == key; });
}

// Items are applied one at a time, since each may await a catalogue lookup.
QCoro::Task<> TraktSyncEngine::pullPlayback(QString token, Guard guard)
{
    if (!progress) co_return;
    const auto entries = co_await m_api.playback(token, guard.cancel);
    guard.check();
    for (const auto& entry : entries) {
        co_await applyPlaybackItem(entry, guard);
        guard.check();
    }
}

QCoro::Task<> TraktSyncEngine::applyPlaybackItem(TraktPlaybackItem item, Guard guard)
{
    const std::int64_t paused = ms(item.pausedAt);
    // Only entries with a pause time and a positive percentage are used; a NaN progress also fails
    // the `> 0` test.
    if (paused < 1 || !(item.progress > 0)) co_return;
    // A key exists only for a movie item with its movie, or an episode item with show and episode,
    // both with local ids; the dereferences below rely on that.
    const auto key = playbackKey(item);
    if (!key) co_return;
    const bool film = item.type == u"movie";
    const TraktIds& ids = film ? item.movie->ids : item.show->ids;
    const auto local = TraktSyncKeys::localIds(ids);
    const std::optional<std::int64_t> runtime = film ? item.movie->runtime : item.episode->runtime;

    // The playback tombstone map is optional; a resume point paused no later than the local
    // removal stays removed.
    if (m_state.playbackTombstones) {
        const auto tomb = m_state.playbackTombstones->find(*key);
        if (tomb != m_state.playbackTombstones->end() && tomb->second >= paused) co_return;
    }
    if (hasQueued(TraktOp::Kind::removePlayback, *key)) co_return;
    if (!progress) co_return;
    const auto existing = progress->get(*key);
    // A local entry updated at or after the pause time wins.
    if (existing && existing->updatedAt >= paused) co_return;

    // The duration comes from the local entry first, else from the runtime in minutes converted to
    // seconds: a runtime of 45 gives 2700. Without either, no position can be computed and the
    // item is skipped.
    double duration = 0;
    if (existing && existing->duration > 0)
        duration = existing->duration;
    else if (runtime)
        duration = double(*runtime) * 60;
    if (!(duration > 0)) co_return;
    // progress is a percentage: 40 of a 2700 s duration puts the position at 1080 s, clamped into
    // [0, duration].
    const double position = std::clamp(item.progress / 100 * duration, 0.0, duration);

    ProgressEntry entry;
    if (existing) {
        entry = *existing;
        // completed keeps its local value, with an absent value made an explicit false.
        entry.completed = existing->completed.value_or(false);
    } else {
        entry = pulledEntry(*local, film ? QStringLiteral("movie") : QStringLiteral("tv"),
                            film ? std::nullopt : item.episode->season, film ? std::nullopt : item.episode->number,
                            film ? item.movie->title : item.show->title);
        entry.completed = false;
        // enrich awaits the catalogue, and the store may be gone by the time it returns, hence the
        // check on the next lines.
        co_await enrich(entry, guard);
        guard.check();
        if (!progress) co_return;
    }
    entry.progress = position;
    entry.duration = duration;
    entry.updatedAt = paused;
    m_isApplyingRemote = true;
    progress->upsertRemote(entry);
    m_isApplyingRemote = false;
}

QCoro::Task<> TraktSyncEngine::pullWatchlist(QString token, Guard guard)
{
    if (!watchlist) co_return;
    const auto items = co_await m_api.watchlist(token, guard.cancel);
    guard.check();
    // One time serves the whole pull: it dates entries without a listed time, and it becomes the
    // mark of the last full pull.
    const std::int64_t now = nowMs();
    std::vector<QString> remoteKeys;
    for (const auto& item : items) {
        co_await addRemoteWatchlistItem(item, now, guard, remoteKeys);
        guard.check();
    }
    // Removal is skipped on the first full pull, because there is no earlier pull to show which
    // local entries the service already knew.
    if (m_state.lastFullWatchlistSyncAtMs > 0) removeWatchlistEntriesGoneRemotely(remoteKeys);
    m_state.lastFullWatchlistSyncAtMs = now;
}

QCoro::Task<> TraktSyncEngine::addRemoteWatchlistItem(TraktListItem item, std::int64_t nowMs, Guard guard,
                                                      std::vector<QString>& remoteKeys)
{
    const std::int64_t listed = ms(item.listedAt);
    std::optional<TraktSyncKeys::LocalIds> ids;
    WatchlistEntry entry;
    if (item.type == u"movie" && item.movie) {
        ids = TraktSyncKeys::localIds(item.movie->ids);
        entry.type = QStringLiteral("movie");
        entry.title = item.movie->title;
        entry.year = item.movie->year;
    } else if (item.type == u"show" && item.show) {
        ids = TraktSyncKeys::localIds(item.show->ids);
        entry.type = QStringLiteral("tv");
        entry.title = item.show->title;
        entry.year = item.show->year;
    }
    if (!ids) co_return;
    entry.imdbId = ids->imdb;
    entry.tmdbId = ids->tmdb;
    const QString key = TraktSyncKeys::key(ids->imdb, ids->tmdb);
    // Every item with ids counts as present remotely, even one not added below, so the removal
    // pass leaves it alone.
    remoteKeys.push_back(key);

    // Entries already present locally are left untouched, keeping their local titles and dates.
    if (!watchlist || watchlist->entries().contains(key)) co_return;
    const auto tomb = m_state.watchlistTombstones.find(key);
    // A local removal at or after the listing time keeps the entry removed.
    if (tomb != m_state.watchlistTombstones.end() && tomb->second >= listed) co_return;
    if (hasQueued(TraktOp::Kind::removeWatchlist, key)) co_return;

    // A missing listed time (0) falls back to the pull's time.
    entry.addedAt = listed > 0 ? listed : nowMs;
    co_await enrich(entry, guard);
    guard.check();
    if (!watchlist) co_return;
    m_isApplyingRemote = true;
    watchlist->upsertRemote(entry);
    m_isApplyingRemote = false;
}

// Only entries that were there at the last full pull can have been removed on the service;
// one added since, or queued for adding, stays.
void TraktSyncEngine::removeWatchlistEntriesGoneRemotely(const std::vector<QString>& remoteKeys)
{
    if (!watchlist) return;
    std::vector<QString> gone;
    // An entry counts as gone only when it is absent remotely, was added before the last full
    // pull, and is not queued for adding.
    for (const auto& [key, entry] : watchlist->entries()) {
        if (std::find(remoteKeys.begin(), remoteKeys.end(), key) != remoteKeys.end()) continue;
        if (entry.addedAt >= m_state.lastFullWatchlistSyncAtMs) continue;
        if (hasQueued(TraktOp::Kind::addWatchlist, key)) continue;
        gone.push_back(key);
    }
    m_isApplyingRemote = true;
    {
        // Each removal copies the entry map, erases one key, writes the map back and persists it,
        // all inside one batch.
        const WatchlistRepository::Batch allGone(*watchlist);
        for (const auto& key : gone) {
            auto entries = watchlist->entries();
            entries.erase(key);
            watchlist->setEntries(std::move(entries));
            watchlist->persist();
        }
    }
    m_isApplyingRemote = false;
}

// Looks up a title and pictures in the catalogue for a movie or tv entry with a parseable TMDB id.
// Cancellation is rethrown; any other failure is logged and gives nullopt.
QCoro::Task<std::optional<TraktSyncEngine::Detail>>
TraktSyncEngine::catalogueDetail(const QString& type, const std::optional<QString>& tmdbId, Guard guard)
{
    const auto id = TraktSyncKeys::parseTmdbId(tmdbId);
    QPointer<TraktCatalogue> source = catalogue;
    if (!id || !source || (type != u"movie" && type != u"tv")) co_return std::nullopt;
    try {
        if (type == u"movie") {
            const MovieDetail detail = co_await source->movieDetail(*id);
            co_return Detail{detail.title, detail.posterUrl, detail.backdropUrl};
        }
        const TvDetail detail = co_await source->tvDetail(*id);
        co_return Detail{detail.title, detail.posterUrl, detail.backdropUrl};
    } catch (const plat::CancellationError&) {
        throw;
    } catch (const std::exception& e) {
        // The entry keeps its Trakt title and goes without pictures.
        qCDebug(lcTrakt) << "catalogue detail failed:" << e.what();
    }
    // Reached only after a failed lookup; a cancelled run stops here instead of carrying on with
    // nullopt.
    guard.check();
    co_return std::nullopt;
}

QCoro::Task<> TraktSyncEngine::enrich(ProgressEntry& entry, Guard guard)
{
    const auto detail = co_await catalogueDetail(entry.type, entry.tmdbId, guard);
    if (!detail) co_return;
    // When details are found, the catalogue title replaces the service title.
    entry.title = detail->title;
    entry.poster = detail->poster;
    entry.background = detail->background;
}

QCoro::Task<> TraktSyncEngine::enrich(WatchlistEntry& entry, Guard guard)
{
    const auto detail = co_await catalogueDetail(entry.type, entry.tmdbId, guard);
    if (!detail) co_return;
    entry.title = detail->title;
    entry.poster = detail->poster;
    entry.background = detail->background;
}

} // namespace vezl
