#pragma once
// AppEnvironment: the one dependency container of the process. It builds every store, client
// and service once, in a fixed order, wires them to each other, and is handed to every screen;
// QML reaches the application's models only through it. It also switches the per-profile
// stores to a profile when one is picked, and answers which profile record is active.
//
// Main thread only. Construction cannot fail: a store that cannot read its files starts empty
// (the stores keep unreadable data aside themselves).
#include "app/App/ProfileBadge.h"
#include "app/Data/LiveTV/IPTVRepository.h"
#include "app/Data/LiveTV/LiveChannelSession.h"
#include "app/Data/LiveTV/LiveFavoritesRepository.h"
#include "app/Data/Persistence/PrefsStore.h"
#include "app/Data/Persistence/ProfileStore.h"
#include "app/Data/Persistence/ProgressRepository.h"
#include "app/Data/Persistence/WatchlistRepository.h"
#include "app/Data/Streaming/AddonInstaller.h"
#include "app/Data/Streaming/ArabicToonsResolver.h"
#include "app/Data/Streaming/DubbedWatchlistRepository.h"
#include "app/Data/Streaming/StreamPrefetcher.h"
#include "app/Data/Streaming/StreamWarmup.h"
#include "app/Data/Subs/SubtitleResolver.h"
#include "app/Data/Tmdb/TmdbClient.h"
#include "app/Data/Tmdb/TmdbRepository.h"
#include "app/Data/Trakt/TraktService.h"
#include "app/Domain/ProfileRecord.h"
#include "app/Domain/StreamAddon.h"
#include "platform/Dispatch/Clock.h"
#include "platform/Dispatch/TaskHandle.h"
#include "platform/Storage/CloudKeyValueStore.h"
#include "platform/Storage/Defaults.h"
#include "platform/Storage/SecretStore.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

namespace vezl {

class AppEnvironment : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application builds the one container.")
    Q_PROPERTY(QObject* prefs READ prefsObject CONSTANT)
    // The active profile's badge; a default badge (empty id) without any profile.
    Q_PROPERTY(vezl::ProfileBadge activeProfileRecord READ activeProfileBadge NOTIFY activeProfileRecordChanged)
public:
    // Where the stores keep their data. `standard()` is the program's; tests point the folders
    // at a temporary directory and pass a memory cloud store and no secret store.
    struct Storage {
        QString defaultsFolder;
        std::unique_ptr<plat::CloudKeyValueStore> cloud;
        std::unique_ptr<plat::SecretStore> secrets; // may be null: tokens then live in memory
        const plat::Clock* clock = &plat::Clock::system();
        TmdbClient::Environment tmdb;
        TmdbRepository::Environment tmdbRepository;
        TraktAPI::Environment trakt;
        IPTVRepository::Environment iptv;

        static Storage standard();
    };

    explicit AppEnvironment(Storage storage, QObject* parent = nullptr);
    ~AppEnvironment() override;

    DubbedWatchlistRepository& dubbedWatchlist() const { return *m_dubbedWatchlist; }
    IPTVRepository& iptv() const { return *m_iptv; }
    LiveChannelSession& liveSession() const { return *m_liveSession; }
    LiveFavoritesRepository& liveFavorites() const { return *m_liveFavorites; }
    ArabicToonsResolver& arabicToons() const { return *m_arabicToons; }
    TmdbClient& tmdbClient() const { return *m_tmdbClient; }
    TmdbRepository& tmdb() const { return *m_tmdb; }
    TraktService& trakt() const { return *m_trakt; }
    PrefsStore& prefs() const { return *m_prefs; }
    ProgressRepository& progress() const { return *m_progress; }
    WatchlistRepository& watchlist() const { return *m_watchlist; }
    ProfileStore& profiles() const { return *m_profiles; }
    StreamPrefetcher& streamPrefetcher() const { return *m_streamPrefetcher; }
    AddonInstaller& addonInstaller() const { return *m_addonInstaller; }
    SubtitleResolver& subtitleResolver() const { return *m_subtitleResolver; }
    plat::Defaults& standardDefaults() const { return *m_standardDefaults; }
    // The clock every store of the container reads (a fake one in tests).
    const plat::Clock& clock() const { return *m_storage.clock; }

    // The names of the members in the order they were built, each once.
    const QStringList& buildOrder() const { return m_buildOrder; }

    // Switches progress, watchlist, the Trakt account and add-on sync to the profile (with the
    // cloud switch as it stands) and records it as the active profile.
    void activateProfile(const QString& id);
    // The active profile's record; the first profile when the active id names none; nothing
    // without any profile.
    std::optional<ProfileRecord> activeProfileRecord() const;

    // What the stream resolver is offered, read afresh on each call: the installed add-ons
    // that are enabled and of the Stremio kind, in stored order.
    std::vector<StreamAddon> streamAddons() const;

Q_SIGNALS:
    void activeProfileRecordChanged();

private:
    template <typename T, typename... Args>
    std::unique_ptr<T> build(const char* name, Args&&... args);
    QObject* prefsObject() const { return m_prefs.get(); }
    void buildStreamSources();
    void buildSubtitleServices();
    void startDebridMigration();
    ProfileBadge activeProfileBadge() const;

    Storage m_storage;
    QStringList m_buildOrder;
    std::unique_ptr<plat::Defaults> m_standardDefaults;
    std::unique_ptr<plat::Defaults> m_groupDefaults; // null when the group cannot be opened
    std::unique_ptr<plat::SecretStore> m_ownSecrets; // file-only, when the storage brings none
    std::unique_ptr<DubbedWatchlistRepository> m_dubbedWatchlist;
    std::unique_ptr<IPTVRepository> m_iptv;
    std::unique_ptr<LiveChannelSession> m_liveSession;
    std::unique_ptr<LiveFavoritesRepository> m_liveFavorites;
    std::unique_ptr<ArabicToonsResolver> m_arabicToons;
    std::unique_ptr<TraktService> m_trakt;
    std::unique_ptr<TmdbClient> m_tmdbClient;
    std::unique_ptr<TmdbRepository> m_tmdb;
    std::unique_ptr<TraktCatalogue> m_traktCatalogue;
    std::unique_ptr<PrefsStore> m_prefs;
    std::unique_ptr<ProgressRepository> m_progress;
    std::unique_ptr<WatchlistRepository> m_watchlist;
    std::unique_ptr<ProfileStore> m_profiles;
    std::unique_ptr<StreamWarmup> m_streamWarmup;
    std::unique_ptr<StreamPrefetcher> m_streamPrefetcher;
    std::unique_ptr<AddonInstaller> m_addonInstaller;
    std::unique_ptr<SubtitleResolver> m_subtitleResolver;
    plat::TaskHandle m_debridMigration;
};

} // namespace vezl
