#pragma once
// ProgressRepository: per profile, how far each film and episode was watched and whether it
// counts as watched. The source of resume positions, watched ticks and the continue-watching
// rail; tells the Trakt sync about the user's own watched and unwatched actions.
//
// One object on the main thread. Everything is kept in memory as one map from progress key to
// entry and written as one JSON value into the application-group defaults (the standard domain
// when the group cannot be opened), mirrored to the cloud bucket "kv_vezl_progress_<id>" while
// the cloud switch is on. Encoding and writing run on the serial queue
// "vezl.progress.persist", on copies taken on the main thread, so the last persist() wins.
//
// Nothing of a user's history is silently lost: a stored bucket that cannot be decoded is
// copied to "<key>.unreadable" before the first write replaces it; bucket reads wait for the
// writes already queued; the bucket of a deleted profile is removed on the same queue, after
// any of its queued writes, and, when that profile is the active one, nothing more is written
// for it until the next activation.
#include "app/Data/Persistence/ProfileSync.h"
#include "app/Domain/ProgressEntry.h"
#include "platform/Dispatch/Clock.h"
#include "platform/Dispatch/DispatchQueue.h"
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

class ProgressRepository : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString storeKey READ storeKey NOTIFY storeKeyChanged)
    Q_PROPERTY(bool iCloudEnabled READ iCloudEnabled NOTIFY iCloudEnabledChanged)
    Q_PROPERTY(QString cloudKey READ cloudKeyText NOTIFY cloudKeyChanged)
public:
    using Entries = std::map<QString, ProgressEntry>;
    using Callback = std::function<void(const ProgressEntry&)>;

    static constexpr const char* legacyKey = "vezl_progress_entries";
    static constexpr const char* activeProfileKey = "vezl_active_profile";
    static constexpr const char* queueLabel = "vezl.progress.persist";

    // `applicationGroup` is null when the group's defaults could not be opened. Both defaults
    // and the cloud store must outlive the repository.
    ProgressRepository(plat::Defaults& standard, plat::Defaults* applicationGroup, plat::CloudKeyValueStore& cloud,
                       const plat::Clock& clock = plat::Clock::system(), QObject* parent = nullptr);
    ~ProgressRepository() override;

    void activate(const QString& profileID, bool iCloud);

    const Entries& entries() const { return m_entries; }
    // Notifies only when the map changed; callers call persist() afterwards.
    void setEntries(Entries entries);

    std::optional<ProgressEntry> get(const QString& key) const;
    void save(const ProgressEntry& entry);
    void remove(const QString& key); // the "delete" of the progress store
    void clearShow(const QString& imdbId, std::optional<std::int64_t> tmdbId);
    bool hasShowProgress(const QString& imdbId, std::optional<std::int64_t> tmdbId) const;
    std::vector<ProgressEntry> continueWatching() const;
    void upsertRemote(const ProgressEntry& entry);
    void persist();

    // Removes the profile's local and cloud buckets on the persistence queue, through the same
    // defaults, after any write still queued for it.
    void wipeProfile(const QString& profileID);
    // Waits until every queued write has reached the defaults.
    void drain();

    QString storeKey() const { return m_storeKey; }
    bool iCloudEnabled() const { return m_iCloudEnabled; }
    const std::optional<QString>& cloudKey() const { return m_cloudKey; }
    QString cloudKeyText() const { return m_cloudKey.value_or(QString()); }
    bool isObservingCloud() const { return bool(m_kvsObserver); }
    plat::Defaults& defaults() const { return *m_defaults; }

    Callback onUserMarkedWatched;
    Callback onUserUnwatched;
    Callback onUserRemovedResume;

    static constexpr int continueWatchingLimit = 20;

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
    void fireRemoval(const ProgressEntry& removed);
    std::int64_t nowMs() const;

    plat::Defaults* m_defaults;
    plat::CloudKeyValueStore& m_cloud;
    const plat::Clock& m_clock;
    QString m_storeKey = QString::fromLatin1(legacyKey);
    bool m_iCloudEnabled = false;
    std::optional<QString> m_cloudKey;
    QMetaObject::Connection m_kvsObserver;
    Entries m_entries;
    // The key whose stored bytes could not be decoded; kept aside before they are replaced.
    std::optional<QString> m_unreadableKey;
    // Set when the active profile was deleted: nothing is written until the next activation.
    bool m_detached = false;
    plat::DispatchQueue m_persistQueue{queueLabel};
};

} // namespace vezl
