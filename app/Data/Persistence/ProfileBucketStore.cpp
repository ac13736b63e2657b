/*
 * Holds the keys a per-profile store reads and writes. The local key is the base key plus `_` and
 * the profile id, and the cloud key is present only while the cloud switch is on. switchProfile
 * re-enables writes and emits a signal only for each property that changed. storedBytes and
 * takeUnreadable record which key must be kept aside before its first overwrite.
 */
#include "app/Data/Persistence/ProfileBucketStore.h"

namespace vezl {

ProfileBucketStore::ProfileBucketStore(plat::Defaults& defaults, plat::CloudKeyValueStore& cloud,
                                       const plat::Clock& clock, const char* baseKey, QObject* parent)
    : QObject(parent)
    , m_defaults(&defaults)
    , m_cloud(cloud)
    , m_clock(clock)
    , m_baseKey(QString::fromLatin1(baseKey))
    , m_storeKey(m_baseKey)
{
}

void ProfileBucketStore::switchProfile(const QString& profileID, bool iCloud, const QString& cloudBucket)
{
    m_detached = false;
    const QString newKey = profileKey(profileID);
    if (newKey != m_storeKey) {
        m_storeKey = newKey;
        Q_EMIT storeKeyChanged();
    }
    // Read before m_cloudKey is replaced, since iCloudEnabled() derives from it.
    const bool wasEnabled = iCloudEnabled();
    std::optional<QString> newCloudKey;
    if (iCloud) newCloudKey = cloudBucket;
    const bool keyChanged = newCloudKey != m_cloudKey;
    m_cloudKey = std::move(newCloudKey);
    if (iCloud != wasEnabled) Q_EMIT iCloudEnabledChanged();
    if (keyChanged) Q_EMIT cloudKeyChanged();
    m_unreadableKey.reset();
}

std::optional<QByteArray> ProfileBucketStore::storedBytes(const QString& key)
{
    auto bytes = m_defaults->data(key);
    if (!bytes && m_defaults->contains(key)) m_unreadableKey = key; // a value of another kind
    return bytes;
}

bool ProfileBucketStore::takeUnreadable(const QString& key)
{
    if (m_unreadableKey != key) return false;
    m_unreadableKey.reset();
    return true;
}

void ProfileBucketStore::followCloud()
{
    if (iCloudEnabled())
        m_cloudWatch.start(m_cloud, this, [this] { mergeCloudChanges(); });
    else
        m_cloudWatch.stop();
}

} // namespace vezl
