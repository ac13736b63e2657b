#include "app/Data/Persistence/ProgressRepository.h"

#include <QCoreApplication>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <unordered_set>

namespace vezl {

namespace {

std::int64_t updatedAtOf(const ProgressEntry& e) { return e.updatedAt; }

QString showIdOf(const QString& imdbId, const std::optional<QString>& tmdbId)
{
    return !imdbId.isEmpty() ? imdbId : QStringLiteral("tmdb:") + tmdbId.value_or(QString());
}

std::optional<QString> tmdbText(std::optional<std::int64_t> tmdbId)
{
    if (!tmdbId) return std::nullopt;
    return QString::number(*tmdbId);
}

} // namespace

ProgressRepository::ProgressRepository(plat::Defaults& standard, plat::Defaults* applicationGroup,
                                       plat::CloudKeyValueStore& cloud, const plat::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_defaults(applicationGroup ? applicationGroup : &standard)
    , m_cloud(cloud)
    , m_clock(clock)
{
    const QString legacy = QString::fromLatin1(legacyKey);
    if (applicationGroup && !applicationGroup->contains(legacy)) {
        if (const auto bytes = standard.data(legacy)) applicationGroup->setData(legacy, *bytes);
    }
    m_entries = load(legacy).value_or(Entries{});
    if (auto* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { drain(); });
    }
}

ProgressRepository::~ProgressRepository()
{
    drain();
}

std::int64_t ProgressRepository::nowMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(m_clock.wallNow().time_since_epoch()).count();
}

std::optional<ProgressRepository::Entries> ProgressRepository::load(const QString& key)
{
    // A write still queued for this key must land before it is read back.
    drain();
    const auto bytes = m_defaults->data(key);
    if (!bytes) {
        if (m_defaults->contains(key)) m_unreadableKey = key; // a value of another kind
        return std::nullopt;
    }
    auto decoded = ProfileSync::decode<ProgressEntry>(*bytes);
    if (!decoded) m_unreadableKey = key;
    return decoded;
}

void ProgressRepository::activate(const QString& profileID, bool iCloud)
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
    if (iCloud) newCloudKey = ProfileSync::progressBucket(profileID);
    if (newCloudKey != m_cloudKey) {
        m_cloudKey = newCloudKey;
        Q_EMIT cloudKeyChanged();
    }

    m_unreadableKey.reset();
    Entries working = load(m_storeKey).value_or(Entries{});
    if (profileID == u"you" && !m_defaults->contains(m_storeKey)) {
        if (auto legacy = load(QString::fromLatin1(legacyKey))) working = std::move(*legacy);
    }
    if (m_iCloudEnabled && m_cloudKey) {
        if (auto cloud = ProfileSync::loadCloud<ProgressEntry>(m_cloud, *m_cloudKey)) {
            working = ProfileSync::merge(working, *cloud, updatedAtOf);
        }
    }
    setEntries(std::move(working));
    m_defaults->setString(QString::fromLatin1(activeProfileKey), profileID);
    persist();
    if (m_iCloudEnabled) observeCloud();
    else stopObservingCloud();
}

void ProgressRepository::setEntries(Entries entries)
{
    if (entries == m_entries) return;
    m_entries = std::move(entries);
    Q_EMIT entriesChanged();
}

std::optional<ProgressEntry> ProgressRepository::get(const QString& key) const
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end()) return std::nullopt;
    return it->second;
}

void ProgressRepository::save(const ProgressEntry& entry)
{
    const bool flagged = entry.completed.value_or(false);
    if (entry.progress < 15.0 && !flagged) return;

    const QString key = progressKey(entry.imdbId, entry.tmdbId, entry.season, entry.episode);
    const auto previous = get(key);

    double duration = 0;
    if (entry.duration > 0) duration = entry.duration;
    else if (previous) duration = previous->duration;

    bool completed = flagged;
    if (duration > 0 && entry.progress >= 0.95 * duration) completed = true;

    ProgressEntry stored = entry;
    stored.duration = duration;
    stored.completed = completed;
    stored.updatedAt = nowMs();

    Entries next = m_entries;
    next[key] = stored;
    setEntries(std::move(next));
    persist();

    if (completed && !(previous && previous->completed.value_or(false)) && onUserMarkedWatched) {
        onUserMarkedWatched(stored);
    }
}

void ProgressRepository::fireRemoval(const ProgressEntry& removed)
{
    if (removed.completed.value_or(false)) {
        if (onUserUnwatched) onUserUnwatched(removed);
    } else if (removed.progress > 0) {
        if (onUserRemovedResume) onUserRemovedResume(removed);
    }
}

void ProgressRepository::remove(const QString& key)
{
    std::optional<ProgressEntry> removed;
    if (const auto it = m_entries.find(key); it != m_entries.end()) {
        removed = it->second;
        Entries next = m_entries;
        next.erase(key);
        setEntries(std::move(next));
    }
    persist();
    if (removed) fireRemoval(*removed);
}

void ProgressRepository::clearShow(const QString& imdbId, std::optional<std::int64_t> tmdbId)
{
    const QString target = showIdOf(imdbId, tmdbText(tmdbId));
    std::vector<ProgressEntry> collected;
    Entries next;
    for (const auto& [key, entry] : m_entries) {
        if (showIdOf(entry.imdbId, entry.tmdbId) == target) collected.push_back(entry);
        else next.emplace(key, entry);
    }
    setEntries(std::move(next));
    persist();
    for (const auto& entry : collected) fireRemoval(entry);
}

bool ProgressRepository::hasShowProgress(const QString& imdbId, std::optional<std::int64_t> tmdbId) const
{
    const QString target = showIdOf(imdbId, tmdbText(tmdbId));
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const auto& pair) { return showIdOf(pair.second.imdbId, pair.second.tmdbId) == target; });
}

std::vector<ProgressEntry> ProgressRepository::continueWatching() const
{
    std::vector<const ProgressEntry*> candidates;
    for (const auto& [key, entry] : m_entries) {
        if (!entry.completed.value_or(false) && entry.duration > 0 && entry.progress > 0) candidates.push_back(&entry);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const ProgressEntry* a, const ProgressEntry* b) { return a->updatedAt > b->updatedAt; });
    std::vector<ProgressEntry> rail;
    QSet<QString> seen;
    for (const auto* entry : candidates) {
        const QString railKey = entry->type + u':' + (!entry->imdbId.isEmpty() ? entry->imdbId : entry->tmdbId.value_or(QString()));
        if (seen.contains(railKey)) continue;
        seen.insert(railKey);
        rail.push_back(*entry);
        if (int(rail.size()) == continueWatchingLimit) break;
    }
    return rail;
}

void ProgressRepository::upsertRemote(const ProgressEntry& entry)
{
    Entries next = m_entries;
    next[progressKey(entry.imdbId, entry.tmdbId, entry.season, entry.episode)] = entry;
    setEntries(std::move(next));
    persist();
}

void ProgressRepository::persist()
{
    if (m_detached) return;
    Entries copy = m_entries;
    plat::Defaults* defaults = m_defaults;
    plat::CloudKeyValueStore* cloud = &m_cloud;
    const QString key = m_storeKey;
    const std::optional<QString> cloudKey = m_cloudKey;
    const bool keepAside = m_unreadableKey == key;
    if (keepAside) m_unreadableKey.reset();
    m_persistQueue.async([copy = std::move(copy), defaults, cloud, key, cloudKey, keepAside] {
        if (keepAside) defaults->keepAside(key);
        try {
            defaults->setData(key, ProfileSync::encode(copy));
        } catch (const nlohmann::json::exception&) {
            // Skipped; the cloud copy is still attempted.
        }
        if (cloudKey) ProfileSync::writeCloud(*cloud, copy, *cloudKey, updatedAtOf);
    });
}

void ProgressRepository::wipeProfile(const QString& profileID)
{
    const QString key = QString::fromLatin1(legacyKey) + u'_' + profileID;
    plat::Defaults* defaults = m_defaults;
    plat::CloudKeyValueStore* cloud = &m_cloud;
    const QString cloudKey = ProfileSync::progressBucket(profileID);
    // Writes still queued for this profile carry their cloud copy too: both go after them.
    m_persistQueue.async([defaults, cloud, key, cloudKey] {
        defaults->remove(key);
        cloud->remove(cloudKey);
        cloud->synchronize();
    });
    if (key == m_storeKey) {
        // The history is gone: neither the map in memory nor a later write may bring it back.
        m_detached = true;
        setEntries({});
    }
}

void ProgressRepository::drain()
{
    m_persistQueue.sync([] {});
}

void ProgressRepository::observeCloud()
{
    if (m_kvsObserver) return;
    m_kvsObserver = connect(&m_cloud, &plat::CloudKeyValueStore::changedExternally, this, [this] {
        QTimer::singleShot(0, this, [this] { mergeCloudChanges(); });
    });
    m_cloud.synchronize();
}

void ProgressRepository::stopObservingCloud()
{
    if (!m_kvsObserver) return;
    disconnect(m_kvsObserver);
    m_kvsObserver = {};
}

void ProgressRepository::mergeCloudChanges()
{
    if (!m_iCloudEnabled || !m_cloudKey || m_detached) return;
    const auto cloud = ProfileSync::loadCloud<ProgressEntry>(m_cloud, *m_cloudKey);
    if (!cloud) return;
    Entries merged = ProfileSync::merge(m_entries, *cloud, updatedAtOf);
    if (merged == m_entries) return;
    setEntries(std::move(merged));
    persist();
}

} // namespace vezl
