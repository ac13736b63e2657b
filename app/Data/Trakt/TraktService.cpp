/*
 * Builds the Trakt client, account link, scrobbler and sync engine in dependency order, then wires
 * the link and status callbacks back into the service through a guarded pointer. configure
 * attaches the stores and catalogue and installs the episode-id resolvers. activateProfile
 * switches the link and sync state to a profile. syncNow admits a sync only when configured,
 * linked and past an optional minimum interval since the last finished run, measured on the
 * scheduler's clock. The five record hooks forward to the sync engine, and wipeProfile clears both
 * the engine's and the link's data for a profile.
 */
#include "app/Data/Trakt/TraktService.h"

#include "app/Data/Trakt/TraktLogging.h"

#include "platform/Dispatch/Spawn.h"

namespace vezl {

TraktService::TraktService(Config config, plat::SecretStore& secrets, plat::Defaults& defaults,
                           plat::Scheduler& scheduler, TraktTimings timings, QObject* parent)
    : QObject(parent)
    , m_scheduler(scheduler)
    , m_timings(timings)
{
    // Each later object takes references to those built before it. Members are destroyed in
    // reverse declaration order, so the engine and scrobbler go before the auth, and the auth
    // before the client.
    m_api = std::make_unique<TraktAPI>(config.clientId, config.clientSecret, std::move(config.environment));
    m_auth = std::make_unique<TraktAuth>(*m_api, secrets, scheduler, timings);
    m_scrobbler = std::make_unique<TraktScrobbler>(*m_api, *m_auth);
    m_syncEngine = std::make_unique<TraktSyncEngine>(*m_api, *m_auth, defaults, scheduler, timings);

    // Both callbacks check a QPointer and do nothing once the service is destroyed.
    QPointer<TraktService> self(this);
    m_auth->onLinked = [self] {
        if (self) self->syncNow(QStringLiteral("linked"));
    };
    m_syncEngine->onStatusChange = [self](bool syncing, std::optional<TraktTime> lastSync) {
        if (self) self->setStatus(syncing, lastSync);
    };
}

TraktService::~TraktService() = default;

void TraktService::configure(ProgressRepository& progress, WatchlistRepository& watchlist, TraktCatalogue* catalogue)
{
    m_syncEngine->progress = &progress;
    m_syncEngine->watchlist = &watchlist;
    m_syncEngine->catalogue = catalogue;
    installTraktCallbacks(progress, watchlist, this, *this);
    installResolvers(catalogue);
}

void TraktService::installResolvers(TraktCatalogue* catalogue)
{
    QPointer<TraktCatalogue> source(catalogue);
    // One resolver serves both the engine and the scrobbler. It yields nothing when the catalogue
    // is gone, finds no match, or the match has neither a TMDB nor an IMDb id. Otherwise it keeps
    // only those two ids, leaving the first two TraktIds fields empty.
    auto episodeIds = [source](std::int64_t tmdbId, std::int64_t season,
                               std::int64_t episode) -> QCoro::Task<std::optional<TraktIds>> {
        if (!source) co_return std::nullopt;
        const auto found = co_await source->episodeTraktIds(tmdbId, season, episode);
        if (!found || (!found->tmdbId && !found->imdbId)) co_return std::nullopt;
        co_return TraktIds{std::nullopt, std::nullopt, found->imdbId, found->tmdbId};
    };
    m_syncEngine->episodeIdsResolver = episodeIds;
    m_scrobbler->episodeRefResolver =
        [episodeIds](TraktScrobbler::Context ctx) -> QCoro::Task<std::optional<TraktScrobbleBody::EpisodeRef>> {
        // The scrobbler's resolver needs the series TMDB id plus season and episode. The
        // EpisodeRef it returns carries only the episode's ids, not its numbers.
        if (!ctx.tmdbId || !ctx.season || !ctx.episode) co_return std::nullopt;
        const auto ids = co_await episodeIds(*ctx.tmdbId, *ctx.season, *ctx.episode);
        if (!ids) co_return std::nullopt;
        co_return TraktScrobbleBody::EpisodeRef{std::nullopt, std::nullopt, ids};
    };
}

QCoro::Task<> TraktService::activateProfile(QString profileID)
{
    // The profile id is stored and signalled even when unconfigured, and before anything awaits.
    if (m_activeProfileID != profileID) {
        m_activeProfileID = profileID;
        Q_EMIT activeProfileIDChanged();
    }
    if (!isConfigured()) co_return;
    QPointer<TraktService> self(this);
    co_await m_auth->activate(profileID);
    // If another profile was activated during the await, this stale activation stops here and
    // neither activates the engine nor syncs.
    if (!self || self->m_activeProfileID != profileID) co_return;
    self->m_syncEngine->activate(profileID);
    if (self->m_auth->state().isLinked()) self->syncNow(QStringLiteral("profile"));
}

void TraktService::syncNow(const QString& reason, std::chrono::milliseconds minInterval)
{
    if (!isConfigured() || !m_auth->state().isLinked()) return;
    // Example: with a 300000 ms interval and the last run finished 120000 ms ago, the call
    // returns. At an elapsed 300000 ms or more, it syncs. With no finished run, or a zero
    // interval, nothing is gated.
    if (minInterval.count() > 0 && m_lastSyncAt) {
        const std::int64_t elapsed = plat::epochMs(m_scheduler.clock()) - traktTimeMs(*m_lastSyncAt);
        if (minInterval.count() > elapsed) return;
    }
    m_syncEngine->syncNow(reason, true);
}

void TraktService::appDidForeground() { syncNow(QStringLiteral("foreground"), m_timings.foregroundGate); }

QDateTime TraktService::lastSyncAtDate() const
{
    // Without a finished run, a default-constructed, invalid QDateTime is returned.
    if (!m_lastSyncAt) return {};
    return QDateTime::fromMSecsSinceEpoch(traktTimeMs(*m_lastSyncAt), Qt::UTC);
}

void TraktService::setStatus(bool syncing, std::optional<TraktTime> lastSync)
{
    // Each signal fires only on an actual change, so a repeated report with equal values emits
    // nothing.
    if (m_isSyncing != syncing) {
        m_isSyncing = syncing;
        Q_EMIT isSyncingChanged();
    }
    if (m_lastSyncAt != lastSync) {
        m_lastSyncAt = lastSync;
        Q_EMIT lastSyncAtChanged();
    }
}

void TraktService::recordMarkedWatched(const ProgressEntry& entry) { m_syncEngine->recordMarkedWatched(entry); }
void TraktService::recordUnwatched(const ProgressEntry& entry) { m_syncEngine->recordUnwatched(entry); }
void TraktService::recordRemovedResume(const ProgressEntry& entry) { m_syncEngine->recordRemovedResume(entry); }
void TraktService::recordWatchlistAdd(const WatchlistEntry& entry) { m_syncEngine->recordWatchlistAdd(entry); }
void TraktService::recordWatchlistRemove(const WatchlistEntry& entry) { m_syncEngine->recordWatchlistRemove(entry); }

void TraktService::wipeProfile(const QString& profileId)
{
    m_syncEngine->wipeProfile(profileId);
    m_auth->wipeProfile(profileId);
}

} // namespace vezl
