/*
 * Keeps the active profile's watch progress in the map inherited from ProfileBucketRepository, and
 * turns each change into a persist() whose write() encodes a copy of that map on a serial queue.
 * save, remove and clearShow change the map and persist it, and only then call the user-action
 * callbacks. clearAll and upsertRemote persist without calling any. activate, the destructor and
 * application quit all drain the queue first, so queued writes reach the defaults before buckets
 * are switched or the queue goes away. wipeProfile queues its removal behind any write still
 * pending for that profile.
 */
#include "app/Data/Persistence/ProgressRepository.h"

#include "app/Domain/TitleKey.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace vezl {

ProgressRepository::ProgressRepository(plat::Defaults& standard, plat::Defaults* applicationGroup,
                                       plat::CloudKeyValueStore& cloud, const plat::Clock& clock, QObject* parent)
    : ProfileBucketRepository(applicationGroup ? *applicationGroup : standard, cloud, clock, legacyKey, parent)
{
    const QString legacy = baseKey();
    // When an application group exists but has no legacy value yet, the standard domain's copy is
    // carried over once, so progress stored before the group was used is kept.
    if (applicationGroup && !applicationGroup->contains(legacy)) {
        if (const auto bytes = standard.data(legacy)) applicationGroup->setData(legacy, *bytes);
    }
    // With nothing loaded, the repository starts from an empty map.
    m_entries = load(legacy).value_or(Entries{});
    // Without a QCoreApplication no quit hook is installed, and only the destructor's drain
    // flushes the queue.
    if (auto* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { drain(); });
    }
}

// Blocks until every write already queued has run.
ProgressRepository::~ProgressRepository() { drain(); }

void ProgressRepository::activate(const QString& profileID, bool iCloud)
{
    // Writes still queued must land before the buckets are read back.
    drain();
    activateBucket(profileID, iCloud, ProfileSync::progressBucket(profileID));
    // Stored in the defaults currently in use, after the bucket switch.
    m_defaults->setString(QString::fromLatin1(activeProfileKey), profileID);
    persist();
    followCloud();
}

std::optional<ProgressEntry> ProgressRepository::get(const QString& key) const
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end()) return std::nullopt;
    return it->second;
}

void ProgressRepository::save(const ProgressEntry& entry)
{
    // A position that is not a number would pass the threshold below and wipe the stored
    // resume point.
    if (!std::isfinite(entry.progress)) return;
    const bool flagged = entry.completed.value_or(false);
    // Example: 12 s into a film that is not flagged is dropped; the same 12 s flagged completed is
    // kept.
    if (entry.progress < 15.0 && !flagged) return;

    const QString key = progressKey(entry.imdbId, entry.tmdbId, entry.season, entry.episode);
    const auto previous = get(key);

    // A non-positive duration in the update falls back to the stored one. Example: an update with
    // duration 0 after one with 3000 keeps 3000; with neither, duration stays 0 and only the flag
    // can mark the entry completed.
    double duration = 0;
    if (entry.duration > 0)
        duration = entry.duration;
    else if (previous)
        duration = previous->duration;

    bool completed = flagged;
    // Example: with a duration of 3000 s, a position of 2850 (0.95 × 3000) or more counts as
    // completed. An update below that, without the flag, stores the entry as not completed,
    // whatever it was before.
    if (duration > 0 && entry.progress >= 0.95 * duration) completed = true;

    ProgressEntry stored = entry;
    stored.duration = duration;
    stored.completed = completed;
    stored.updatedAt = plat::epochMs(m_clock);

    putEntry(key, stored);
    persist();

    // Fires only on the transition into completed, so saving an entry that was already completed
    // does not report it again.
    if (completed && !(previous && previous->completed.value_or(false)) && onUserMarkedWatched) {
        onUserMarkedWatched(stored);
    }
}

void ProgressRepository::fireRemoval(const ProgressEntry& removed)
{
    // A completed entry reports an unwatch, and an unfinished entry with a positive position
    // reports a removed resume point. An entry at position 0 reports nothing.
    if (removed.completed.value_or(false)) {
        if (onUserUnwatched) onUserUnwatched(removed);
    } else if (removed.progress > 0) {
        if (onUserRemovedResume) onUserRemovedResume(removed);
    }
}

void ProgressRepository::remove(const QString& key)
{
    // Read before erasing so the callback receives the removed entry; an unknown key still
    // persists but calls nothing.
    const std::optional<ProgressEntry> removed = get(key);
    eraseEntry(key);
    persist();
    if (removed) fireRemoval(*removed);
}

void ProgressRepository::clearShow(const QString& imdbId, std::optional<std::int64_t> tmdbId)
{
    const QString target = titleKey(imdbId, tmdbId);
    std::vector<ProgressEntry> collected;
    Entries next;
    // One pass splits the map: every entry of the title (any season or episode) is collected, and
    // the rest is kept.
    for (const auto& [key, entry] : m_entries) {
        if (titleKey(entry.imdbId, entry.tmdbId) == target)
            collected.push_back(entry);
        else
            next.emplace(key, entry);
    }
    setEntries(std::move(next));
    persist();
    // Callbacks run once per removed entry, after the whole show has been persisted.
    for (const auto& entry : collected) fireRemoval(entry);
}

void ProgressRepository::clearAll()
{
    setEntries({});
    persist();
}

bool ProgressRepository::hasShowProgress(const QString& imdbId, std::optional<std::int64_t> tmdbId) const
{
    const QString target = titleKey(imdbId, tmdbId);
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const auto& pair) { return titleKey(pair.second.imdbId, pair.second.tmdbId) == target; });
}

std::vector<ProgressEntry> ProgressRepository::continueWatching() const
{
    std::vector<const ProgressEntry*> candidates;
    for (const auto& [key, entry] : m_entries) {
        // Only unfinished entries with a known duration and a started position qualify.
        if (!entry.completed.value_or(false) && entry.duration > 0 && entry.progress > 0) candidates.push_back(&entry);
    }
    // Newest updatedAt first. The sort is stable, so equal stamps keep the map's key order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const ProgressEntry* a, const ProgressEntry* b) { return a->updatedAt > b->updatedAt; });
    std::vector<ProgressEntry> rail;
    QSet<QString> seen;
    for (const auto* entry : candidates) {
        // Episodes of one series share type and id, so only the most recently updated episode
        // becomes a card. A non-empty IMDb id is preferred over the TMDB id.
        const QString railKey =
            entry->type + u':' + (!entry->imdbId.isEmpty() ? entry->imdbId : entry->tmdbId.value_or(QString()));
        if (seen.contains(railKey)) continue;
        seen.insert(railKey);
        rail.push_back(*entry);
        // Stops once continueWatchingLimit (20) distinct titles are collected.
        if (int(rail.size()) == continueWatchingLimit) break;
    }
    return rail;
}

void ProgressRepository::upsertRemote(const ProgressEntry& entry)
{
    // Stored as given: no threshold, duration fallback, new stamp or callback.
    putEntry(progressKey(entry.imdbId, entry.tmdbId, entry.season, entry.episode), entry);
    persist();
}

void ProgressRepository::write()
{
    // While detached, nothing is queued.
    if (m_detached) return;
    // Everything the task needs is copied here on the main thread, so later changes to the map or
    // to the active profile do not alter this write.
    Entries copy = m_entries;
    plat::Defaults* defaults = m_defaults;
    plat::CloudKeyValueStore* cloud = &m_cloud;
    const QString key = storeKey();
    const std::optional<QString> bucket = cloudKey();
    // The keep-aside decision is taken here, before queueing, and carried into the task.
    const bool keepAside = takeUnreadable(key);
    m_persistQueue.async([copy = std::move(copy), defaults, cloud, key, bucket, keepAside] {
        if (keepAside) defaults->keepAside(key);
        try {
            // If encoding throws, the stored local value stays as it was.
            defaults->setData(key, ProfileSync::encode(copy));
        } catch (const nlohmann::json::exception&) {
            // Skipped; the cloud copy is still attempted.
        }
        // The cloud copy is written only while a cloud bucket is set.
        if (bucket) ProfileSync::writeCloud(*cloud, copy, *bucket, stampOf);
    });
}

void ProgressRepository::wipeProfile(const QString& profileID)
{
    // Key and bucket are derived for the named profile, which need not be the active one.
    const QString key = profileKey(profileID);
    plat::Defaults* defaults = m_defaults;
    plat::CloudKeyValueStore* cloud = &m_cloud;
    const QString bucket = ProfileSync::progressBucket(profileID);
    // Writes still queued for this profile carry their cloud copy too: both go after them.
    m_persistQueue.async([defaults, cloud, key, bucket] {
        defaults->remove(key);
        cloud->remove(bucket);
        cloud->synchronize();
    });
    // Detaching happens at once on the main thread, so for the active profile any persist() after
    // this call writes nothing while the wipe still waits in the queue.
    detachIfActive(profileID);
}

void ProgressRepository::drain()
{
    // An empty task run synchronously returns only after every earlier task on the serial queue
    // has finished.
    m_persistQueue.sync([] {});
}

} // namespace vezl
