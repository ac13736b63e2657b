#pragma once
// TraktService: the one front of the Trakt account and sync that the application holds. Builds
// and owns the client, the account link, the scrobbler and the sync engine; wires the engine to
// the stores (their five user hooks) and the catalogue; decides when a sync may start; and
// publishes the active profile, whether a sync runs and when the last one finished.
//
// The client id and secret come from the configuration (never from the source). Without both,
// nothing is activated, synced or scrobbled. Sync triggers: an account becoming linked, a linked
// profile being picked, the settings screen's button (no gate), and the return to the
// foreground (at most every 300 s after the last finished run, on the injected clock).
//
// The stores reach it through TraktActivityRecorder (their hooks) and TraktProfileData (a
// deleted profile's tokens and sync state are removed).
//
// Threads: the main thread only.
#include "app/Data/Trakt/TraktAPI.h"
#include "app/Data/Trakt/TraktAuth.h"
#include "app/Data/Trakt/TraktCatalogue.h"
#include "app/Data/Trakt/TraktScrobbler.h"
#include "app/Data/Trakt/TraktSyncEngine.h"
#include "app/Data/Trakt/TraktTimings.h"

#include "app/Data/Persistence/TraktHooks.h"

#include "platform/Dispatch/Scheduler.h"
#include "platform/Storage/Defaults.h"
#include "platform/Storage/SecretStore.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace vezl {

class TraktService : public QObject, public TraktActivityRecorder, public TraktProfileData {
    Q_OBJECT
    Q_PROPERTY(bool isConfigured READ isConfigured CONSTANT)
    Q_PROPERTY(QString activeProfileID READ activeProfileID NOTIFY activeProfileIDChanged)
    Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY isSyncingChanged)
    Q_PROPERTY(QDateTime lastSyncAt READ lastSyncAtDate NOTIFY lastSyncAtChanged)
public:
    struct Config {
        QString clientId;     // "TRAKT_CLIENT_ID" of the configuration
        QString clientSecret; // "TRAKT_CLIENT_SECRET" of the configuration
        TraktAPI::Environment environment;
    };

    // `secrets`, `defaults` (standard domain) and `scheduler` must outlive the service.
    TraktService(Config config, plat::SecretStore& secrets, plat::Defaults& defaults,
                 plat::Scheduler& scheduler = plat::Scheduler::system(), TraktTimings timings = {},
                 QObject* parent = nullptr);
    ~TraktService() override;

    // Sets the stores and the catalogue (held weakly) and installs the hooks and resolvers.
    void configure(ProgressRepository& progress, WatchlistRepository& watchlist, TraktCatalogue* catalogue);

    // The profile switch: notes the profile and, when configured, activates its link and sync
    // state, then syncs when it is linked.
    QCoro::Task<> activateProfile(QString profileID);

    void syncNow(const QString& reason, std::chrono::milliseconds minInterval = {});
    void appDidForeground();

    bool isConfigured() const { return m_api->isConfigured(); }
    const QString& activeProfileID() const { return m_activeProfileID; }
    bool isSyncing() const { return m_isSyncing; }
    std::optional<TraktTime> lastSyncAt() const { return m_lastSyncAt; }
    QDateTime lastSyncAtDate() const;

    TraktAPI& api() { return *m_api; }
    TraktAuth& auth() { return *m_auth; }
    TraktScrobbler& scrobbler() { return *m_scrobbler; }
    TraktSyncEngine& syncEngine() { return *m_syncEngine; }

    // TraktActivityRecorder
    void recordMarkedWatched(const ProgressEntry& entry) override;
    void recordUnwatched(const ProgressEntry& entry) override;
    void recordRemovedResume(const ProgressEntry& entry) override;
    void recordWatchlistAdd(const WatchlistEntry& entry) override;
    void recordWatchlistRemove(const WatchlistEntry& entry) override;
    // TraktProfileData
    void wipeProfile(const QString& profileId) override;

Q_SIGNALS:
    void activeProfileIDChanged();
    void isSyncingChanged();
    void lastSyncAtChanged();

private:
    void setStatus(bool syncing, std::optional<TraktTime> lastSync);
    void installResolvers(TraktCatalogue* catalogue);

    plat::Scheduler& m_scheduler;
    const TraktTimings m_timings;
    std::unique_ptr<TraktAPI> m_api;
    std::unique_ptr<TraktAuth> m_auth;
    std::unique_ptr<TraktScrobbler> m_scrobbler;
    std::unique_ptr<TraktSyncEngine> m_syncEngine;

    QString m_activeProfileID;
    bool m_isSyncing = false;
    std::optional<TraktTime> m_lastSyncAt;
};

} // namespace vezl
