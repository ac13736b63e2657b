#pragma once
// ProfileBucketRepository: a ProfileBucketStore holding a map from key to Entry, stamped by the
// entry's member `Stamp` (milliseconds; the newer of a local and a cloud entry wins).
// Activation loads the profile's bucket (for "you" without one, the list kept before profiles
// existed), merges the cloud bucket while the switch is on, and cloud changes made elsewhere
// are merged in and persisted the same way. How a map is persisted is the store's own.
#include "app/Data/Persistence/ProfileBucketStore.h"
#include "app/Data/Persistence/ProfileSync.h"

#include <map>
#include <optional>
#include <utility>

namespace vezl {

template <typename Entry, std::int64_t Entry::*Stamp>
class ProfileBucketRepository : public ProfileBucketStore {
public:
    using Entries = std::map<QString, Entry>;

    const Entries& entries() const { return m_entries; }
    // Notifies, and returns true, only when the map changed; callers persist() afterwards.
    bool setEntries(Entries entries)
    {
        if (entries == m_entries) return false;
        m_entries = std::move(entries);
        notifyChanged();
        return true;
    }

    // Writes the map (on the store's own queue), or, inside a batch, once at its end.
    void persist()
    {
        if (m_batchDepth > 0) {
            m_batchWrite = true;
            return;
        }
        write();
    }

    // Holds back notifications and writes while it lives; its end notifies and writes once if
    // anything changed. Storing a long history pulled from a service entry by entry would
    // otherwise copy, encode and write the whole map, and make every view reread it, per entry.
    class Batch {
    public:
        explicit Batch(ProfileBucketRepository& store)
            : m_store(store)
        {
            ++store.m_batchDepth;
        }
        ~Batch() { m_store.endBatch(); }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        ProfileBucketRepository& m_store;
    };

protected:
    using ProfileBucketStore::ProfileBucketStore;

    static std::int64_t stampOf(const Entry& entry) { return entry.*Stamp; }

    // The store's own write of the whole map.
    virtual void write() = 0;

    // One entry stored or dropped in place, as setEntries() would with an edited copy of the
    // map: notifies, and returns true, only when that entry changed. Callers persist() afterwards.
    bool putEntry(const QString& key, const Entry& entry)
    {
        const auto [it, inserted] = m_entries.try_emplace(key, entry);
        if (!inserted) {
            if (it->second == entry) return false;
            it->second = entry;
        }
        notifyChanged();
        return true;
    }
    bool eraseEntry(const QString& key)
    {
        if (m_entries.erase(key) == 0) return false;
        notifyChanged();
        return true;
    }

    // The stored map under `key`; nothing when absent or undecodable (then marked unreadable).
    std::optional<Entries> load(const QString& key)
    {
        const auto bytes = storedBytes(key);
        if (!bytes) return std::nullopt;
        auto decoded = ProfileSync::decode<Entry>(*bytes);
        if (!decoded) markUnreadable(key);
        return decoded;
    }

    // Switches to the profile and takes its map; the caller persists and follows the cloud.
    void activateBucket(const QString& profileID, bool iCloud, const QString& cloudBucket)
    {
        switchProfile(profileID, iCloud, cloudBucket);
        Entries working = load(storeKey()).value_or(Entries{});
        if (profileID == u"you" && !m_defaults->contains(storeKey())) {
            if (auto legacy = load(baseKey())) working = std::move(*legacy);
        }
        if (cloudKey()) {
            if (auto cloud = ProfileSync::loadCloud<Entry>(m_cloud, *cloudKey())) {
                working = ProfileSync::merge(working, *cloud, stampOf);
            }
        }
        setEntries(std::move(working));
    }

    // After the profile's bucket was removed: when it is the active one, the map in memory goes
    // and no later write may bring the history back.
    void detachIfActive(const QString& profileID)
    {
        if (profileKey(profileID) != storeKey()) return;
        m_detached = true;
        setEntries({});
    }

    void mergeCloudChanges() override
    {
        if (!cloudKey() || m_detached) return;
        const auto cloud = ProfileSync::loadCloud<Entry>(m_cloud, *cloudKey());
        if (!cloud) return;
        if (setEntries(ProfileSync::merge(m_entries, *cloud, stampOf))) persist();
    }

    Entries m_entries;

private:
    void notifyChanged()
    {
        if (m_batchDepth > 0)
            m_batchChanged = true;
        else
            Q_EMIT entriesChanged();
    }
    void endBatch()
    {
        if (--m_batchDepth > 0) return;
        if (std::exchange(m_batchChanged, false)) Q_EMIT entriesChanged();
        if (std::exchange(m_batchWrite, false)) persist();
    }

    int m_batchDepth = 0;
    bool m_batchChanged = false;
    bool m_batchWrite = false;
};

} // namespace vezl
