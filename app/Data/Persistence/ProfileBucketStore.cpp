#include "app/Data/Persistence/ProfileBucketStore.h"

#include <QTimer>

#include <chrono>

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

std::int64_t ProfileBucketStore::nowMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(m_clock.wallNow().time_since_epoch()).count();
}

void ProfileBucketStore::switchProfile(const QString& profileID, bool iCloud, const QString& cloudBucket)
{
    m_detached = false;
    const QString newKey = profileKey(profileID);
    if (newKey != m_storeKey) {
        m_storeKey = newKey;
        Q_EMIT storeKeyChanged();
    }
    if (iCloud != m_iCloudEnabled) {
        m_iCloudEnabled = iCloud;
        Q_EMIT iCloudEnabledChanged();
    }
    std::optional<QString> newCloudKey;
    if (iCloud) newCloudKey = cloudBucket;
    if (newCloudKey != m_cloudKey) {
        m_cloudKey = newCloudKey;
        Q_EMIT cloudKeyChanged();
    }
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
    if (m_iCloudEnabled) {
        if (m_kvsObserver) return;
        m_kvsObserver = connect(&m_cloud, &plat::CloudKeyValueStore::changedExternally, this, [this] {
            QTimer::singleShot(0, this, [this] { mergeCloudChanges(); });
        });
        m_cloud.synchronize();
        return;
    }
    if (!m_kvsObserver) return;
    disconnect(m_kvsObserver);
    m_kvsObserver = {};
}

} // namespace vezl
