#pragma once
// ProfileBucketStore: what the per-profile stores (watch progress, watchlist) share: the
// profile's local key ("<base key>_<profile id>") and cloud bucket, the cloud switch, the watch
// on cloud changes made elsewhere, and the bookkeeping that keeps an undecodable stored value
// aside before its first overwrite and stops all writes once the active profile was deleted.
// The entry map itself lives in ProfileBucketRepository.
//
// Main thread only.
#include "app/Data/Persistence/CloudChangeWatch.h"
#include "platform/Dispatch/Clock.h"
#include "platform/Storage/CloudKeyValueStore.h"
#include "platform/Storage/Defaults.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

namespace vezl {

class ProfileBucketStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString storeKey READ storeKey NOTIFY storeKeyChanged)
    Q_PROPERTY(bool iCloudEnabled READ iCloudEnabled NOTIFY iCloudEnabledChanged)
    Q_PROPERTY(QString cloudKey READ cloudKeyText NOTIFY cloudKeyChanged)
public:
    QString storeKey() const { return m_storeKey; }
    // The cloud switch: on exactly while there is a cloud bucket to mirror to.
    bool iCloudEnabled() const { return m_cloudKey.has_value(); }
    const std::optional<QString>& cloudKey() const { return m_cloudKey; }
    QString cloudKeyText() const { return m_cloudKey.value_or(QString()); }
    bool isObservingCloud() const { return m_cloudWatch.isActive(); }

Q_SIGNALS:
    void entriesChanged();
    void storeKeyChanged();
    void iCloudEnabledChanged();
    void cloudKeyChanged();

protected:
    // `baseKey` is the key used before profiles existed; the store starts on it.
    ProfileBucketStore(plat::Defaults& defaults, plat::CloudKeyValueStore& cloud, const plat::Clock& clock,
                       const char* baseKey, QObject* parent);

    QString baseKey() const { return m_baseKey; }
    QString profileKey(const QString& profileID) const { return m_baseKey + u'_' + profileID; }

    // Points the store at the profile's keys, telling observers of each one that changes, and
    // lets writes happen again.
    void switchProfile(const QString& profileID, bool iCloud, const QString& cloudBucket);
    // The bytes stored under `key`; a value of another kind is marked unreadable.
    std::optional<QByteArray> storedBytes(const QString& key);
    void markUnreadable(const QString& key) { m_unreadableKey = key; }
    // True (once) when `key` holds a value marked unreadable, which must be kept aside first.
    bool takeUnreadable(const QString& key);
    // Observes the cloud store while the switch is on, stops otherwise.
    void followCloud();
    virtual void mergeCloudChanges() = 0;

    plat::Defaults* const m_defaults;
    plat::CloudKeyValueStore& m_cloud;
    const plat::Clock& m_clock;
    // Set when the active profile was deleted: nothing is written until the next activation.
    bool m_detached = false;

private:
    const QString m_baseKey;
    QString m_storeKey;
    std::optional<QString> m_cloudKey;
    CloudChangeWatch m_cloudWatch;
    // The key whose stored bytes could not be decoded; kept aside before they are replaced.
    std::optional<QString> m_unreadableKey;
};

} // namespace vezl
