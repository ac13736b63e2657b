#pragma once
// ProfileStore: the viewer profiles of this machine. Loads "vezl_profiles" from the standard
// defaults, seeds "you" and "kids" on first use, mirrors the whole list to "kv_vezl_profiles"
// with deletion tombstones in "kv_vezl_profiles_deleted" (always, whatever the cloud switch of
// the preferences says), merges the cloud copy on every external change, and wipes a deleted
// profile's progress, watchlist and Trakt data.
//
// Lock codes are stored as salted hashes (CodeHash); a code given in the clear, by the editor
// or found in an older stored list, is hashed before it is kept. A stored list that cannot be
// decoded is copied to "vezl_profiles.unreadable" before the seeds replace it.
#include "app/Data/Persistence/CloudChangeWatch.h"
#include "app/Data/Persistence/CodeLockout.h"
#include "app/Data/Persistence/ProgressRepository.h"
#include "app/Data/Persistence/TraktHooks.h"
#include "app/Data/Persistence/WatchlistRepository.h"
#include "app/Domain/ProfileRecord.h"
#include "platform/Dispatch/Clock.h"
#include "platform/Storage/CloudKeyValueStore.h"
#include "platform/Storage/Defaults.h"

#include <QObject>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace vezl {

class ProfileStore : public QObject {
    Q_OBJECT
public:
    static constexpr const char* storeKey = "vezl_profiles";
    static constexpr const char* cloudKey = "kv_vezl_profiles";
    static constexpr const char* cloudTombstoneKey = "kv_vezl_profiles_deleted";

    // The repositories' buckets are wiped on delete; all references must outlive the store.
    ProfileStore(plat::Defaults& standard, plat::CloudKeyValueStore& cloud, ProgressRepository& progress,
                 WatchlistRepository& watchlist, const plat::Clock& clock = plat::Clock::system(),
                 QObject* parent = nullptr);

    // Filled in by the Trakt service; may stay null.
    void setTraktProfileData(TraktProfileData* trakt) { m_trakt = trakt; }

    const std::vector<ProfileRecord>& profiles() const { return m_profiles; }
    std::optional<ProfileRecord> profile(const QString& id) const;

    // `pin`: the code in the clear (hashed here) or an existing hash; empty means no lock.
    ProfileRecord create(const QString& name, const QString& avatarSymbol, std::uint32_t colorHex, bool isKids,
                         const std::optional<QString>& pin);
    void update(const ProfileRecord& record);
    void remove(const QString& id); // the "delete" of the profile store

    // Whether `code` opens the profile; false for an unknown profile or one without a code.
    // Each profile's code counts toward its own entry lock (CodeLockout); false without
    // comparing while that lock holds.
    bool verifyPin(const QString& id, const QString& code);
    bool isPinLocked(const QString& id) const;

    static QString trimmedName(const QString& name, bool isKids);

Q_SIGNALS:
    void profilesChanged();

private:
    void setProfiles(std::vector<ProfileRecord> profiles);
    std::optional<std::vector<ProfileRecord>> loadLocal();
    std::vector<ProfileRecord> migrateSeed() const;
    void persistLocal();
    void writeCloud();
    void mergeCloud();
    std::map<QString, std::int64_t> cloudTombstones() const;
    void writeTombstone(const QString& id);
    void wipeBuckets(const QString& id);
    static std::optional<QString> hashedPin(const std::optional<QString>& pin);

    plat::Defaults& m_defaults;
    plat::CloudKeyValueStore& m_cloud;
    ProgressRepository& m_progress;
    WatchlistRepository& m_watchlist;
    TraktProfileData* m_trakt = nullptr;
    const plat::Clock& m_clock;
    CloudChangeWatch m_cloudWatch;
    std::vector<ProfileRecord> m_profiles;
    bool m_unreadable = false;
    CodeLockout m_codeLockout{m_clock};
};

} // namespace vezl
