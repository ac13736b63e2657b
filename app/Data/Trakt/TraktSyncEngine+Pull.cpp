#include "app/Data/Trakt/TraktSyncEngine.h"

#include "app/Data/Trakt/TraktError.h"
#include "app/Data/Trakt/TraktLogging.h"
#include "app/Data/Trakt/TraktSyncKeys.h"

#include <algorithm>
#include <limits>

namespace vezl {

QCoro::Task<> TraktSyncEngine::pullChanges(QString token, Guard guard)
{
    const TraktLastActivities activities = co_await m_api.lastActivities(token, guard.cancel);
    guard.check();
    const auto movies = activities.movies.value_or(TraktLastActivities::Media{});
    const auto episodes = activities.episodes.value_or(TraktLastActivities::Media{});
    const std::int64_t moviesWatched = ms(movies.watchedAt);
    const std::int64_t episodesWatched = ms(episodes.watchedAt);
    const std::int64_t paused = std::max(ms(movies.pausedAt), ms(episodes.pausedAt));
    const std::int64_t listed =
        std::max({ms(activities.watchlist ? activities.watchlist->updatedAt : std::nullopt), ms(movies.watchlistedAt),
                  ms(activities.shows ? activities.shows->watchlistedAt : std::nullopt), ms(episodes.watchlistedAt)});

    if (m_state.moviesWatchedAtMs < moviesWatched || m_state.episodesWatchedAtMs < episodesWatched) {
        const bool complete = co_await pullHistory(token, guard);
        guard.check();
        // An incomplete read leaves the activity times behind too, so the next run reads on.
        if (complete) {
            m_state.moviesWatchedAtMs = moviesWatched;
            m_state.episodesWatchedAtMs = episodesWatched;
        }
    }
    if (m_state.playbackPausedAtMs < paused) {
        co_await pullPlayback(token, guard);
        guard.check();
        m_state.playbackPausedAtMs = paused;
    }
    if (m_state.watchlistUpdatedAtMs < listed || m_state.lastFullWatchlistSyncAtMs == 0) {
        co_await pullWatchlist(token, guard);
        guard.check();
        m_state.watchlistUpdatedAtMs = listed;
    }
    persistState();
}

QCoro::Task<TraktAPI::HistoryPage> TraktSyncEngine::fetchHistoryPage(QString token, std::optional<TraktTime> startAt,
                                                                     std::optional<TraktTime> endAt, int page,
                                                                     Guard guard)
{
    for (int tries = 1;; ++tries) {
        std::optional<TraktError> failure;
        try {
            auto result =
                co_await m_api.history(token, startAt, page, m_timings.historyPageLimit, guard.cancel, endAt);
            guard.check();
            co_return result;
        } catch (const TraktError& e) {
            failure = e;
        }
        guard.check();
        if (failure->kind() != TraktError::Kind::rateLimited || tries >= m_timings.rateLimitTries) throw *failure;
        co_await waitAfterRateLimit(failure->retryAfter(), guard);
    }
}

// The watermark moves only when the whole history after it was read: the service lists newest
// first, so moving it after a read stopped at the page bound would skip the older rest for good.
// A read that stops there keeps where it got to, and the next pull reads on from that page of
// the same span (`end_at` holds its top still, so newer watches shift no page) instead of from
// the first page again; once that span is read, the watches made since follow in the same pull.
QCoro::Task<bool> TraktSyncEngine::pullHistory(QString token, Guard guard)
{
    if (!progress) co_return true;
    int budget = m_timings.historyMaxPages;
    for (;;) {
        std::optional<TraktTime> startAt, endAt;
        if (m_state.historyWatermarkMs > 0) startAt = traktTimeFromMs(m_state.historyWatermarkMs + 1000);
        int first = 1;
        std::int64_t newest = m_state.historyWatermarkMs;
        if (m_state.historyReadEndMs > 0 && m_state.historyReadNextPage > 1) {
            endAt = traktTimeFromMs(m_state.historyReadEndMs);
            newest = std::max(newest, m_state.historyReadEndMs);
            // One page is read again: watches removed meanwhile move the rest up by as many.
            first = int(std::min<std::int64_t>(m_state.historyReadNextPage, std::numeric_limits<int>::max())) - 1;
        }
        for (int page = first;; ++page) {
            const TraktAPI::HistoryPage result = co_await fetchHistoryPage(token, startAt, endAt, page, guard);
            if (!progress) co_return false;
            --budget;
            if (page == first && first > 1 && result.items.empty()) {
                // The span no longer reaches that page (watches removed, pages of another size):
                // it is read again from its first page.
                first = 1;
                page = 0;
                continue;
            }
            m_isApplyingRemote = true;
            {
                const ProgressRepository::Batch onePage(*progress);
                for (const auto& item : result.items) {
                    applyHistoryItem(item, *progress);
                    newest = std::max(newest, ms(item.watchedAt));
                }
            }
            m_isApplyingRemote = false;
            if (!result.hasMore) break;
            if (budget <= 0) {
                m_state.historyReadEndMs = newest;
                m_state.historyReadNextPage = page + 1;
                qCInfo(lcTrakt) << "history longer than one pull: the next sync reads on from page" << page + 1;
                co_return false;
            }
        }
        m_state.historyWatermarkMs = newest;
        m_state.historyReadEndMs = 0;
        m_state.historyReadNextPage = 0;
        if (!endAt) co_return true;
        if (budget <= 0) co_return false; // the watches since follow with the next sync
    }
}

ProgressEntry TraktSyncEngine::pulledEntry(const TraktSyncKeys::LocalIds& ids, const QString& type,
                                           std::optional<std::int64_t> season, std::optional<std::int64_t> episode,
                                           std::optional<QString> title)
{
    ProgressEntry entry;
    entry.imdbId = ids.imdb;
    entry.tmdbId = ids.tmdb;
    entry.type = type;
    entry.season = season;
    entry.episode = episode;
    entry.title = std::move(title);
    return entry;
}

void TraktSyncEngine::applyHistoryItem(const TraktHistoryItem& item, ProgressRepository& store)
{
    const std::int64_t watched = ms(item.watchedAt);
    if (watched < 1) return;
    ProgressEntry entry;
    QString key;
    if (item.type == u"movie" && item.movie) {
        const auto ids = TraktSyncKeys::localIds(item.movie->ids);
        if (!ids) return;
        key = TraktSyncKeys::key(ids->imdb, ids->tmdb);
        entry = pulledEntry(*ids, QStringLiteral("movie"), std::nullopt, std::nullopt, item.movie->title);
    } else if (item.type == u"episode" && item.show && item.episode && item.episode->season && item.episode->number) {
        const auto ids = TraktSyncKeys::localIds(item.show->ids);
        if (!ids) return;
        key = TraktSyncKeys::key(ids->imdb, ids->tmdb, item.episode->season, item.episode->number);
        entry = pulledEntry(*ids, QStringLiteral("tv"), item.episode->season, item.episode->number, item.show->title);
    } else {
        return;
    }
    entry.updatedAt = watched;
    entry.completed = true;

    const auto local = store.get(key);
    if (!local) {
        const auto tomb = m_state.historyTombstones.find(key);
        if (tomb != m_state.historyTombstones.end() && tomb->second >= watched) return;
        store.upsertRemote(entry);
        return;
    }
    if (local->completed.value_or(false) || local->updatedAt >= watched) return;
    ProgressEntry updated = *local;
    updated.updatedAt = watched;
    updated.completed = true;
    store.upsertRemote(updated);
}

} // namespace vezl
