/*
 * Holds the active profile's watchlist in the inherited map, keyed by stable id, and writes the
 * whole map synchronously on each change. toggle and remove change the map, persist it, and then
 * report to onUserAdd or onUserRemove. upsertRemote stores a remote entry without any callback.
 * wipeProfile removes only the named profile's local bucket and detaches the repository when that
 * profile is active.
 */
#include "app/Data/Persistence/WatchlistRepository.h"

#include "app/Domain/TitleKey.h"

#include <algorithm>

namespace vezl {

WatchlistRepository::WatchlistRepository(plat::Defaults& standard, plat::CloudKeyValueStore& cloud,
                                         const plat::Clock& clock, QObject* parent)
    : ProfileBucketRepository(standard, cloud, clock, legacyKey, parent)
{
    // Loads from the standard defaults directly, with no application-group migration.
    m_entries = load(storeKey()).value_or(Entries{});
}

void WatchlistRepository::activate(const QString& profileID, bool iCloud)
{
    activateBucket(profileID, iCloud, ProfileSync::watchlistBucket(profileID));
    persist();
    followCloud();
}

QString WatchlistRepository::key(const QString& imdbId, std::optional<std::int64_t> tmdbId)
{
    return titleKey(imdbId, tmdbId);
}

void WatchlistRepository::remove(const QString& imdbId, std::optional<std::int64_t> tmdbId)
{
    removeKey(key(imdbId, tmdbId));
}

void WatchlistRepository::removeKey(const QString& k)
{
    std::optional<WatchlistEntry> removed;
    // Copied before erasing so the callback gets the removed entry; an unknown key still persists
    // but reports nothing.
    if (const auto it = m_entries.find(k); it != m_entries.end()) removed = it->second;
    eraseEntry(k);
    persist();
    if (removed && onUserRemove) onUserRemove(*removed);
}

void WatchlistRepository::toggle(const WatchlistEntry& title)
{
    // For a title whose TMDB id is decimal text this is key(imdbId, tmdbId).
    const QString k = title.stableId();
    // A listed title is removed and reported as a removal, never as an add.
    if (m_entries.contains(k)) {
        removeKey(k);
        return;
    }
    WatchlistEntry entry = title;
    // Stamped now, so sortedEntries puts the new title first.
    entry.addedAt = plat::epochMs(m_clock);
    putEntry(k, entry);
    persist();
    if (onUserAdd) onUserAdd(entry);
}

void WatchlistRepository::upsertRemote(const WatchlistEntry& entry)
{
    putEntry(entry.stableId(), entry);
    persist();
}

std::vector<WatchlistEntry> WatchlistRepository::sortedEntries() const
{
    std::vector<WatchlistEntry> list;
    list.reserve(m_entries.size());
    for (const auto& [k, entry] : m_entries) list.push_back(entry);
    // Newest addedAt first. The sort is stable, so equal stamps keep the key order.
    std::stable_sort(list.begin(), list.end(),
                     [](const WatchlistEntry& a, const WatchlistEntry& b) { return a.addedAt > b.addedAt; });
    return list;
}

void WatchlistRepository::write()
{
    // While detached, neither the local nor the cloud copy is written.
    if (m_detached) return;
    // The unreadable value is kept aside only before the first write that follows the failed read.
    if (takeUnreadable(storeKey())) m_defaults->keepAside(storeKey());
    try {
        m_defaults->setData(storeKey(), ProfileSync::encode(m_entries));
    } catch (const nlohmann::json::exception&) {
        // Skipped; the cloud copy is still attempted.
    }
    // The cloud copy is attempted whenever a cloud key is set, even if local encoding failed.
    if (cloudKey()) ProfileSync::writeCloud(m_cloud, m_entries, *cloudKey(), stampOf);
}

void WatchlistRepository::wipeProfile(const QString& profileID)
{
    m_defaults->remove(profileKey(profileID));
    detachIfActive(profileID);
}

} // namespace vezl
