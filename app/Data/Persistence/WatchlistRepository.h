#pragma once
// WatchlistRepository: per profile, the films and series saved to the user's list. Kept in the
// standard defaults ("vezl_watchlist_entries_<id>"), mirrored to "kv_vezl_watchlist_<id>"
// while the cloud switch is on, written synchronously on the main thread.
//
// A stored list that cannot be decoded is copied to "<key>.unreadable" before the first write
// replaces it. When the active profile is deleted its list is dropped from memory and nothing
// is written for it until the next activation.
#include "app/Data/Persistence/ProfileSync.h"
#include "app/Domain/WatchlistEntry.h"
#include "platform/Dispatch/Clock.h"
#include "platform/Storage/CloudKeyValueStore.h"
#include "platform/Storage/Defaults.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace vezl {

class WatchlistRepository : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString storeKey READ storeKey NOTIFY storeKeyChanged)
    Q_PROPERTY(bool iCloudEnabled READ iCloudEnabled NOTIFY iCloudEnabledChanged)
    Q_PROPERTY(QString cloudKey READ cloudKeyText NOTIFY cloudKeyChanged)
public:
    using Entries = std::map<QString, WatchlistEntry>;
    using Callback = std::function<void(const WatchlistEntry&)>;

    static constexpr const char* legacyKey = "vezl_watchlist_entries";

    WatchlistRepository(plat::Defaults& standard, plat::CloudKeyValueStore& cloud,
                        const plat::Clock& clock = plat::Clock::system(), QObject* parent = nullptr);

    void activate(const QString& profileID, bool iCloud);

    const Entries& entries() const { return m_entries; }
    void setEntries(Entries entries); // notifies only on change; callers persist() afterwards

    static QString key(const QString& imdbId, std::optional<std::int64_t> tmdbId);
    void remove(const QString& imdbId, std::optional<std::int64_t> tmdbId);
    // The detail screens' toggle: removes the title when listed, else adds it stamped now.
    void toggle(const WatchlistEntry& title);
    void upsertRemote(const WatchlistEntry& entry);
    std::vector<WatchlistEntry> sortedEntries() const;
    void persist();

    // Removes the profile's local bucket (the cloud bucket goes through ProfileSync).
    void wipeProfile(const QString& profileID);

    QString storeKey() const { return m_storeKey; }
    bool iCloudEnabled() const { return m_iCloudEnabled; }
    const std::optional<QString>& cloudKey() const { return m_cloudKey; }
    QString cloudKeyText() const { return m_cloudKey.value_or(QString()); }
    bool isObservingCloud() const { return bool(m_kvsObserver); }
    std::int64_t nowMs() const;

    Callback onUserAdd;
    Callback onUserRemove;

Q_SIGNALS:
    void entriesChanged();
    void storeKeyChanged();
    void iCloudEnabledChanged();
    void cloudKeyChanged();

private:
    std::optional<Entries> load(const QString& key);
    void observeCloud();
    void stopObservingCloud();
    void mergeCloudChanges();

    plat::Defaults& m_defaults;
    plat::CloudKeyValueStore& m_cloud;
    const plat::Clock& m_clock;
    QString m_storeKey = QString::fromLatin1(legacyKey);
    bool m_iCloudEnabled = false;
    std::optional<QString> m_cloudKey;
    QMetaObject::Connection m_kvsObserver;
    Entries m_entries;
    std::optional<QString> m_unreadableKey;
    bool m_detached = false;
};

} // namespace vezl
