#include "app/Data/Persistence/WatchlistRepository.h"

#include <QTimer>

#include <algorithm>
#include <chrono>

namespace vezl {

namespace {
std::int64_t addedAtOf(const WatchlistEntry& e) { return e.addedAt; }
} // namespace

WatchlistRepository::WatchlistRepository(plat::Defaults& standard, plat::CloudKeyValueStore& cloud,
                                         const plat::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_defaults(standard)
    , m_cloud(cloud)
    , m_clock(clock)
{
    m_entries = load(m_storeKey).value_or(Entries{});
}

std::int64_t WatchlistRepository::nowMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(m_clock.wallNow().time_since_epoch()).count();
}

std::optional<WatchlistRepository::Entries> WatchlistRepository::load(const QString& key)
{
    const auto bytes = m_defaults.data(key);
    if (!bytes) {
        if (m_defaults.contains(key)) m_unreadableKey = key;
        return std::nullopt;
    }
    auto decoded = ProfileSync::decode<WatchlistEntry>(*bytes);
    if (!decoded) m_unreadableKey = key;
    return decoded;
}

void WatchlistRepository::activate(const QString& profileID, bool iCloud)
{
    m_detached = false;
    const QString newKey = QString::fromLatin1(legacyKey) + u'_' + profileID;
    if (newKey != m_storeKey) {
        m_storeKey = newKey;
        Q_EMIT storeKeyChanged();
    }
    if (iCloud != m_iCloudEnabled) {
        m_iCloudEnabled = iCloud;
        Q_EMIT iCloudEnabledChanged();
    }
    std::optional<QString> newCloudKey;
    if (iCloud) newCloudKey = ProfileSync::watchlistBucket(profileID);
    if (newCloudKey != m_cloudKey) {
        m_cloudKey = newCloudKey;
        Q_EMIT cloudKeyChanged();
    }

    m_unreadableKey.reset();
    Entries working = load(m_storeKey).value_or(Entries{});
    if (profileID == u"you" && !m_defaults.contains(m_storeKey)) {
        if (auto legacy = load(QString::fromLatin1(legacyKey))) working = std::move(*legacy);
    }
    if (m_iCloudEnabled && m_cloudKey) {
        if (auto cloud = ProfileSync::loadCloud<WatchlistEntry>(m_cloud, *m_cloudKey)) {
            working = ProfileSync::merge(working, *cloud, addedAtOf);
        }
    }
    setEntries(std::move(working));
    persist();
    if (m_iCloudEnabled) observeCloud();
    else stopObservingCloud();
}

void WatchlistRepository::setEntries(Entries entries)
{
    if (entries == m_entries) return;
    m_entries = std::move(entries);
    Q_EMIT entriesChanged();
}

QString WatchlistRepository::key(const QString& imdbId, std::optional<std::int64_t> tmdbId)
{
    if (!imdbId.isEmpty()) return imdbId;
    return QStringLiteral("tmdb:") + (tmdbId ? QString::number(*tmdbId) : QString());
}

void WatchlistRepository::remove(const QString& imdbId, std::optional<std::int64_t> tmdbId)
{
    std::optional<WatchlistEntry> removed;
    const QString k = key(imdbId, tmdbId);
    if (const auto it = m_entries.find(k); it != m_entries.end()) {
        removed = it->second;
        Entries next = m_entries;
        next.erase(k);
        setEntries(std::move(next));
    }
    persist();
    if (removed && onUserRemove) onUserRemove(*removed);
}

void WatchlistRepository::toggle(const WatchlistEntry& title)
{
    // For a title whose TMDB id is decimal text this is key(imdbId, tmdbId).
    const QString k = title.stableId();
    if (const auto it = m_entries.find(k); it != m_entries.end()) {
        const WatchlistEntry removed = it->second;
        Entries next = m_entries;
        next.erase(k);
        setEntries(std::move(next));
        persist();
        if (onUserRemove) onUserRemove(removed);
        return;
    }
    WatchlistEntry entry = title;
    entry.addedAt = nowMs();
    Entries next = m_entries;
    next[k] = entry;
    setEntries(std::move(next));
    persist();
    if (onUserAdd) onUserAdd(entry);
}

void WatchlistRepository::upsertRemote(const WatchlistEntry& entry)
{
    Entries next = m_entries;
    next[entry.stableId()] = entry;
    setEntries(std::move(next));
    persist();
}

std::vector<WatchlistEntry> WatchlistRepository::sortedEntries() const
{
    std::vector<WatchlistEntry> list;
    list.reserve(m_entries.size());
    for (const auto& [k, entry] : m_entries) list.push_back(entry);
    std::stable_sort(list.begin(), list.end(),
                     [](const WatchlistEntry& a, const WatchlistEntry& b) { return a.addedAt > b.addedAt; });
    return list;
}

void WatchlistRepository::persist()
{
    if (m_detached) return;
    if (m_unreadableKey == m_storeKey) {
        m_defaults.keepAside(m_storeKey);
        m_unreadableKey.reset();
    }
    try {
        m_defaults.setData(m_storeKey, ProfileSync::encode(m_entries));
    } catch (const nlohmann::json::exception&) {
        // Skipped; the cloud copy is still attempted.
    }
    if (m_cloudKey) ProfileSync::writeCloud(m_cloud, m_entries, *m_cloudKey, addedAtOf);
}

void WatchlistRepository::wipeProfile(const QString& profileID)
{
    const QString k = QString::fromLatin1(legacyKey) + u'_' + profileID;
    m_defaults.remove(k);
    if (k == m_storeKey) {
        m_detached = true;
        setEntries({});
    }
}

void WatchlistRepository::observeCloud()
{
    if (m_kvsObserver) return;
    m_kvsObserver = connect(&m_cloud, &plat::CloudKeyValueStore::changedExternally, this, [this] {
        QTimer::singleShot(0, this, [this] { mergeCloudChanges(); });
    });
    m_cloud.synchronize();
}

void WatchlistRepository::stopObservingCloud()
{
    if (!m_kvsObserver) return;
    disconnect(m_kvsObserver);
    m_kvsObserver = {};
}

void WatchlistRepository::mergeCloudChanges()
{
    if (!m_iCloudEnabled || !m_cloudKey || m_detached) return;
    const auto cloud = ProfileSync::loadCloud<WatchlistEntry>(m_cloud, *m_cloudKey);
    if (!cloud) return;
    Entries merged = ProfileSync::merge(m_entries, *cloud, addedAtOf);
    if (merged == m_entries) return;
    setEntries(std::move(merged));
    persist();
}

} // namespace vezl
