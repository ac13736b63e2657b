#pragma once
// WatchlistRepository: per profile, the films and series saved to the user's list. Kept in the
// standard defaults ("vezl_watchlist_entries_<id>"), mirrored to "kv_vezl_watchlist_<id>"
// while the cloud switch is on, written synchronously on the main thread.
//
// A stored list that cannot be decoded is copied to "<key>.unreadable" before the first write
// replaces it. When the active profile is deleted its list is dropped from memory and nothing
// is written for it until the next activation.
#include "app/Data/Persistence/ProfileBucketRepository.h"
#include "app/Domain/WatchlistEntry.h"
#include "platform/Dispatch/Clock.h"
#include "platform/Storage/CloudKeyValueStore.h"
#include "platform/Storage/Defaults.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace vezl {

class WatchlistRepository : public ProfileBucketRepository<WatchlistEntry, &WatchlistEntry::addedAt> {
    Q_OBJECT
public:
    using Callback = std::function<void(const WatchlistEntry&)>;

    static constexpr const char* legacyKey = "vezl_watchlist_entries";

    WatchlistRepository(plat::Defaults& standard, plat::CloudKeyValueStore& cloud,
                        const plat::Clock& clock = plat::Clock::system(), QObject* parent = nullptr);

    void activate(const QString& profileID, bool iCloud);

    static QString key(const QString& imdbId, std::optional<std::int64_t> tmdbId);
    void remove(const QString& imdbId, std::optional<std::int64_t> tmdbId);
    // The detail screens' toggle: removes the title when listed, else adds it stamped now.
    void toggle(const WatchlistEntry& title);
    void upsertRemote(const WatchlistEntry& entry);
    std::vector<WatchlistEntry> sortedEntries() const;

    // Removes the profile's local bucket (the cloud bucket goes through ProfileSync).
    void wipeProfile(const QString& profileID);

    Callback onUserAdd;
    Callback onUserRemove;

private:
    void write() override;
    void removeKey(const QString& k);
};

} // namespace vezl
