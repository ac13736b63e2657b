/*
 * Owns the per-profile sync state. It loads and stores that state under a key per profile, records
 * local edits as queued operations together with tombstones, and schedules a debounced push-only
 * sync after each recorded edit. activate and wipeProfile switch profiles through abandonWork,
 * which bumps the generation so that suspended work from the old profile sees it is stale.
 * Recording is refused while remote changes are being applied, when the account is unlinked, or
 * when no profile is active, so pulled data is not turned into outgoing operations.
 */
#include "app/Data/Trakt/TraktSyncEngine.h"

#include "app/Data/Trakt/TraktLogging.h"
#include "app/Data/Trakt/TraktSyncKeys.h"

#include "platform/Dispatch/Sleep.h"
#include "platform/Dispatch/Spawn.h"

#include <algorithm>

namespace vezl {

// Awaits in the engine are followed by check, so a cancelled or stale run unwinds through
// plat::CancellationError, which runSync catches.
void TraktSyncEngine::Guard::check() const
{
    if (!alive()) throw plat::CancellationError();
}

// The key is the prefix followed by the profile id, giving one stored state per profile.
QString TraktSyncEngine::stateKey(const QString& profileID) { return QLatin1String(stateKeyPrefix) + profileID; }

TraktSyncEngine::TraktSyncEngine(TraktAPI& api, TraktAuth& auth, plat::Defaults& defaults, plat::Scheduler& scheduler,
                                 TraktTimings timings, QObject* parent)
    : QObject(parent)
    , m_api(api)
    , m_auth(auth)
    , m_defaults(defaults)
    , m_scheduler(scheduler)
    , m_timings(timings)
{
}

// Destruction cancels any running sync and any pending push.
TraktSyncEngine::~TraktSyncEngine() { abandonWork(); }

// An absent time counts as 0, which compares older than any real time.
std::int64_t TraktSyncEngine::ms(const std::optional<TraktTime>& time) { return time ? traktTimeMs(*time) : 0; }

std::int64_t TraktSyncEngine::nowMs() const { return plat::epochMs(m_scheduler.clock()); }

std::optional<TraktTime> TraktSyncEngine::lastSyncDate() const
{
    // A value of 0 or less means the engine has never synced.
    if (m_state.lastSyncAtMs <= 0) return std::nullopt;
    return traktTimeFromMs(m_state.lastSyncAtMs);
}

void TraktSyncEngine::reportStatus(bool syncing)
{
    if (onStatusChange) onStatusChange(syncing, lastSyncDate());
}

// The running run and the pending push belong to the profile in use: both are cancelled, and
// whatever of them is still suspended finds the generation changed when it resumes.
void TraktSyncEngine::abandonWork()
{
    // The generation is bumped before cancelling, so anything that resumes later treats its
    // captured generation as stale.
    ++m_generation;
    m_syncTask.cancel();
    m_syncTask = {};
    m_flushDebounce.cancel();
    m_flushDebounce = {};
    // Cleared because a run cut off mid-apply would otherwise leave recording blocked.
    m_isApplyingRemote = false;
}

void TraktSyncEngine::activate(const QString& profileID)
{
    abandonWork();
    m_profileID = profileID;
    m_detached = false;
    // When no state is stored, the profile starts from an empty one.
    m_state = loadState().value_or(TraktSyncState{});
    // Tombstones older than tombstoneAgeMs are dropped on each activation.
    m_state.pruneTombstones(nowMs() - m_timings.tombstoneAgeMs);
    reportStatus(false);
}

void TraktSyncEngine::wipeProfile(const QString& profileID)
{
    // The stored state is removed for any profile, but the live state is cleared only when that
    // profile is the active one.
    m_defaults.remove(stateKey(profileID));
    if (profileID != m_profileID) return;
    abandonWork();
    // While detached, syncing, persisting and recording are all blocked until the next activate.
    m_detached = true;
    m_state = {};
}

std::optional<TraktSyncState> TraktSyncEngine::loadState() const
{
    const auto bytes = m_defaults.data(stateKey(m_profileID));
    if (!bytes) return std::nullopt;
    return TraktSyncState::decode(*bytes);
}

void TraktSyncEngine::persistState()
{
    // Nothing is written while detached or before a profile is active.
    if (m_detached || m_profileID.isEmpty()) return;
    m_defaults.setData(stateKey(m_profileID), m_state.encode());
}

bool TraktSyncEngine::recordingAllowed() const
{
    return m_auth.state().isLinked() && !m_isApplyingRemote && !m_detached && !m_profileID.isEmpty();
}

TraktOp TraktSyncEngine::makeOp(TraktOp::Kind kind, const QString& imdbId, const std::optional<QString>& tmdbId,
                                const QString& type, std::optional<std::int64_t> season,
                                std::optional<std::int64_t> episode) const
{
    // The operation is stamped with the current time, which the record methods also use as the
    // tombstone time.
    return TraktOp{kind, imdbId, TraktSyncKeys::parseTmdbId(tmdbId), type, season, episode, nowMs()};
}

// The tombstone is changed before the one write, so it is stored together with the operation:
// a tombstone lost to a profile switch or a quit would let the next pull bring back what the
// user removed.
void TraktSyncEngine::recordMarkedWatched(const ProgressEntry& e)
{
    if (!recordingAllowed()) return;
    const auto op = makeOp(TraktOp::Kind::addHistory, e.imdbId, e.tmdbId, e.type, e.season, e.episode);
    // Marking an item watched again clears its unwatch tombstone, so remote watches of it can be
    // pulled again.
    m_state.historyTombstones.erase(op.itemKey());
    enqueue(op);
}

void TraktSyncEngine::recordUnwatched(const ProgressEntry& e)
{
    if (!recordingAllowed()) return;
    const auto op = makeOp(TraktOp::Kind::removeHistory, e.imdbId, e.tmdbId, e.type, e.season, e.episode);
    // The tombstone holds the operation's time; applyHistoryItem skips remote watches at or before
    // it when the item is absent locally.
    m_state.historyTombstones[op.itemKey()] = op.at;
    enqueue(op);
}

void TraktSyncEngine::recordRemovedResume(const ProgressEntry& e)
{
    if (!recordingAllowed()) return;
    const auto op = makeOp(TraktOp::Kind::removePlayback, e.imdbId, e.tmdbId, e.type, e.season, e.episode);
    // The playback tombstone map is optional and is created on first use.
    if (!m_state.playbackTombstones) m_state.playbackTombstones.emplace();
    (*m_state.playbackTombstones)[op.itemKey()] = op.at;
    enqueue(op);
}

void TraktSyncEngine::recordWatchlistAdd(const WatchlistEntry& e)
{
    if (!recordingAllowed()) return;
    const auto op = makeOp(TraktOp::Kind::addWatchlist, e.imdbId, e.tmdbId, e.type, std::nullopt, std::nullopt);
    m_state.watchlistTombstones.erase(op.itemKey());
    enqueue(op);
}

void TraktSyncEngine::recordWatchlistRemove(const WatchlistEntry& e)
{
    if (!recordingAllowed()) return;
    const auto op = makeOp(TraktOp::Kind::removeWatchlist, e.imdbId, e.tmdbId, e.type, std::nullopt, std::nullopt);
    m_state.watchlistTombstones[op.itemKey()] = op.at;
    enqueue(op);
}

void TraktSyncEngine::enqueue(const TraktOp& op)
{
    // An opposite operation queued for the same item is dropped, so an add followed by a remove
    // leaves only the removal queued.
    if (const auto opposite = op.opposite()) {
        const QString key = op.itemKey();
        std::erase_if(m_state.pendingOps,
                      [&](const TraktOp& queued) { return queued.kind == *opposite && queued.itemKey() == key; });
    }
    m_state.pendingOps.push_back(op);
    // The queue is stored at once, so quitting before the push keeps it.
    persistState();
    armDebounce();
}

void TraktSyncEngine::armDebounce()
{
    // Each new operation restarts the quiet period, so a burst of edits leads to a single push.
    m_flushDebounce.cancel();
    QPointer<TraktSyncEngine> self(this);
    plat::Scheduler* scheduler = &m_scheduler;
    const auto quiet = m_timings.pushDebounce;
    m_flushDebounce = plat::spawn([self, scheduler, quiet](plat::CancelToken cancel) -> QCoro::Task<> {
        const bool waited = co_await plat::sleep(quiet, cancel, *scheduler);
        // A sleep that did not complete, a cancellation, or a destroyed engine starts nothing.
        if (!waited || !self || cancel.isCancelled()) co_return;
        // Debounced runs push only; pulling is left to other triggers.
        self->syncNow(QStringLiteral("debounce"), false);
    });
}

} // namespace vezl
