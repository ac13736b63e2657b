#pragma once
// TraktSyncEngine: keeps one profile's watch history, watchlist and resume points in step with
// its linked Trakt account, both ways.
//
// Local side: the stores report the user's own changes through the five record operations,
// which queue a TraktOp (a later opposite change of the same item cancels the queued one),
// change the tombstones that remember local removals for 30 days, write the state at once
// (tombstone included) and, after 5 s without a further change, start a push-only run.
//
// A run (one at a time) gets a token, pushes the queue in five ordered batches (history adds,
// history removals, watchlist adds, watchlist removals, resume-point removals), removes what it
// sent by equality with its snapshot, and, for a full run, pulls what changed on Trakt since
// the profile's watermarks: history, resume points, watchlist. Pulled data enters the stores
// through their remote upserts, which call no hook, and record operations are ignored while a
// pull writes, so nothing pulled is queued back.
//
// Late results are dropped: every step re-checks after each await that the engine still
// exists, its task was not cancelled and no profile switch or wipe happened (a generation), so
// a run abandoned by `activate` never writes into the next profile's stores or state, and its
// end never clears a newer run. Rate-limited requests wait max(1 s, Retry-After) capped at
// 120 s, at most three tries in all; the history watermark moves only after a complete read.
//
// Threads: the main thread only. Waits run on the injected scheduler.
#include "app/Data/Trakt/TraktAPI.h"
#include "app/Data/Trakt/TraktAuth.h"
#include "app/Data/Trakt/TraktCatalogue.h"
#include "app/Data/Trakt/TraktSyncKeys.h"
#include "app/Data/Trakt/TraktSyncState.h"
#include "app/Data/Trakt/TraktTimings.h"

#include "app/Data/Persistence/ProgressRepository.h"
#include "app/Data/Persistence/WatchlistRepository.h"

#include "platform/Dispatch/Scheduler.h"
#include "platform/Dispatch/TaskHandle.h"
#include "platform/Storage/Defaults.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vezl {

class TraktSyncEngine : public QObject {
    Q_OBJECT
public:
    static constexpr const char* stateKeyPrefix = "vezl_trakt_sync_";
    static QString stateKey(const QString& profileID);

    // (series TMDB id, season, episode) -> the episode's own ids, when the catalogue renumbers it.
    using EpisodeIdsResolver =
        std::function<QCoro::Task<std::optional<TraktIds>>(std::int64_t, std::int64_t, std::int64_t)>;
    // (a run is going, when the last run finished)
    using StatusCallback = std::function<void(bool, std::optional<TraktTime>)>;

    // `defaults` is the standard domain; all must outlive the engine.
    TraktSyncEngine(TraktAPI& api, TraktAuth& auth, plat::Defaults& defaults,
                    plat::Scheduler& scheduler = plat::Scheduler::system(), TraktTimings timings = {},
                    QObject* parent = nullptr);
    ~TraktSyncEngine() override;

    void activate(const QString& profileID);
    // Removes a deleted profile's stored state; when it is the active one, its run and pending
    // push are abandoned and nothing more is written for it.
    void wipeProfile(const QString& profileID);

    void recordMarkedWatched(const ProgressEntry& entry);
    void recordUnwatched(const ProgressEntry& entry);
    void recordRemovedResume(const ProgressEntry& entry);
    void recordWatchlistAdd(const WatchlistEntry& entry);
    void recordWatchlistRemove(const WatchlistEntry& entry);

    // Starts a run unless no account is linked, a run is going or a store is gone.
    void syncNow(const QString& reason, bool pullsEnabled);

    // Turns queued operations into one add/remove body; operations without ids are dropped.
    QCoro::Task<TraktSyncItems> buildSyncItems(std::vector<TraktOp> ops, bool withWatchedAt);

    static std::int64_t ms(const std::optional<TraktTime>& time);

    const TraktSyncState& state() const { return m_state; }
    const QString& profileID() const { return m_profileID; }
    bool isSyncing() const { return !m_syncTask.isFinished(); }
    bool isApplyingRemote() const { return m_isApplyingRemote; }

    QPointer<ProgressRepository> progress;
    QPointer<WatchlistRepository> watchlist;
    QPointer<TraktCatalogue> catalogue;
    EpisodeIdsResolver episodeIdsResolver;
    StatusCallback onStatusChange;

private:
    // What every step of a run re-checks after each await.
    struct Guard {
        QPointer<TraktSyncEngine> self;
        std::uint64_t generation = 0;
        plat::CancelToken cancel;
        bool alive() const { return self && self->m_generation == generation && !cancel.isCancelled(); }
        void check() const;
    };
    using SendFn = std::function<QCoro::Task<TraktSyncResponse>(TraktSyncItems, QString, plat::CancelToken)>;

    // Local side (TraktSyncEngine.cpp)
    bool recordingAllowed() const;
    TraktOp makeOp(TraktOp::Kind kind, const QString& imdbId, const std::optional<QString>& tmdbId, const QString& type,
                   std::optional<std::int64_t> season, std::optional<std::int64_t> episode) const;
    void enqueue(const TraktOp& op);
    void armDebounce();
    void persistState();
    std::optional<TraktSyncState> loadState() const;
    std::int64_t nowMs() const;
    std::optional<TraktTime> lastSyncDate() const;
    void reportStatus(bool syncing);
    void abandonWork();

    // Run and push (TraktSyncEngine+Run.cpp)
    QCoro::Task<> runSync(bool pullsEnabled, Guard guard);
    QCoro::Task<> flushPendingOps(QString token, Guard guard);
    QCoro::Task<> sendBatch(std::vector<TraktOp> ops, QString token, bool history, SendFn send, Guard guard);
    QCoro::Task<> waitAfterRateLimit(double retryAfter, Guard guard);
    std::vector<TraktOp> opsOfKind(const std::vector<TraktOp>& ops, TraktOp::Kind kind) const;

    // Payloads (TraktSyncEngine+Payloads.cpp)
    QCoro::Task<> removePlaybackBatch(std::vector<TraktOp> ops, QString token, Guard guard);
    QCoro::Task<std::vector<TraktPlaybackItem>> fetchPlayback(QString& token, Guard guard);
    QCoro::Task<> deletePlayback(std::int64_t id, QString token, Guard guard);
    static std::optional<QString> playbackKey(const TraktPlaybackItem& item);

    // Pull of last activities and history (TraktSyncEngine+Pull.cpp)
    QCoro::Task<> pullChanges(QString token, Guard guard);
    // True when every page up to the last one was read.
    QCoro::Task<bool> pullHistory(QString token, Guard guard);
    QCoro::Task<TraktAPI::HistoryPage> fetchHistoryPage(QString token, std::optional<TraktTime> startAt,
                                                        std::optional<TraktTime> endAt, int page,
                                                        Guard guard);
    void applyHistoryItem(const TraktHistoryItem& item, ProgressRepository& store);
    static ProgressEntry pulledEntry(const TraktSyncKeys::LocalIds& ids, const QString& type,
                                     std::optional<std::int64_t> season, std::optional<std::int64_t> episode,
                                     std::optional<QString> title);

    // Pull of resume points and watchlist, enrichment (TraktSyncEngine+PullLists.cpp)
    QCoro::Task<> pullPlayback(QString token, Guard guard);
    QCoro::Task<> applyPlaybackItem(TraktPlaybackItem item, Guard guard);
    QCoro::Task<> pullWatchlist(QString token, Guard guard);
    QCoro::Task<> addRemoteWatchlistItem(TraktListItem item, std::int64_t nowMs, Guard guard,
                                         std::vector<QString>& remoteKeys);
    void removeWatchlistEntriesGoneRemotely(const std::vector<QString>& remoteKeys);
    bool hasQueued(TraktOp::Kind kind, const QString& key) const;
    QCoro::Task<> enrich(ProgressEntry& entry, Guard guard);
    QCoro::Task<> enrich(WatchlistEntry& entry, Guard guard);
    struct Detail {
        QString title;
        std::optional<QString> poster;
        std::optional<QString> background;
    };
    QCoro::Task<std::optional<Detail>> catalogueDetail(const QString& type, const std::optional<QString>& tmdbId,
                                                       Guard guard);

    TraktAPI& m_api;
    TraktAuth& m_auth;
    plat::Defaults& m_defaults;
    plat::Scheduler& m_scheduler;
    const TraktTimings m_timings;

    QString m_profileID;
    bool m_detached = false; // the active profile was wiped: nothing more is written for it
    std::uint64_t m_generation = 0;
    TraktSyncState m_state;
    bool m_isApplyingRemote = false;
    plat::TaskHandle m_syncTask;
    plat::TaskHandle m_flushDebounce;
};

} // namespace vezl
