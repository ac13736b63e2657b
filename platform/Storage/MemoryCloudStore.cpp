/*
 * Keeps values in a QMap under one mutex. Every setData and remove counts as a write, even when
 * nothing changes, and synchronize only counts. simulateExternalChange edits the map directly and
 * queues changedExternally, so slots see the new value only once the event loop runs.
 */
#include "platform/Storage/MemoryCloudStore.h"

namespace plat {

std::optional<QByteArray> MemoryCloudStore::data(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd()) return std::nullopt;
    return *it;
}

bool MemoryCloudStore::setData(const QString& key, const QByteArray& value)
{
    std::lock_guard lock(m_mutex);
    m_values.insert(key, value);
    ++m_writes;
    return true;
}

bool MemoryCloudStore::remove(const QString& key)
{
    std::lock_guard lock(m_mutex);
    // Removing an absent key still succeeds and still counts as a write.
    m_values.remove(key);
    ++m_writes;
    return true;
}

bool MemoryCloudStore::synchronize()
{
    std::lock_guard lock(m_mutex);
    ++m_syncs;
    return true;
}

void MemoryCloudStore::simulateExternalChange(const QString& key, const std::optional<QByteArray>& value)
{
    {
        std::lock_guard lock(m_mutex);
        if (value)
            m_values.insert(key, *value);
        else
            m_values.remove(key);
    }
    // The map is already changed before the signal is queued, so a slot reading the key sees the
    // simulated value.
    QMetaObject::invokeMethod(
        this, [this, key] { Q_EMIT changedExternally({key}); }, Qt::QueuedConnection);
}

QStringList MemoryCloudStore::keys() const
{
    std::lock_guard lock(m_mutex);
    return m_values.keys();
}

int MemoryCloudStore::writeCount() const
{
    std::lock_guard lock(m_mutex);
    return m_writes;
}

int MemoryCloudStore::synchronizeCount() const
{
    std::lock_guard lock(m_mutex);
    return m_syncs;
}

} // namespace plat
