#pragma once
// ProgressRepository: per profile, how far each film and episode was watched and whether it
// counts as watched. The source of resume positions, watched ticks and the continue-watching
// rail; tells the Trakt sync about the user's own watched and unwatched actions.
//
// One object on the main thread. Everything is kept in memory as one map from progress key to
// entry and written as one JSON value into the application-group defaults (the standard domain
// when the group cannot be opened), mirrored to the cloud bucket "kv_vezl_progress_<id>" while
// the cloud switch is on. Encoding and writing run on the serial queue
// "vezl.progress.persist", on copies taken on the main thread, so the last persist() wins.
//
// Nothing of a user's history is silently lost: a stored bucket that cannot be decoded is
// copied to "<key>.unreadable" before the first write replaces it; bucket reads wait for the
// writes already queued; the bucket of a deleted profile is removed on the same queue, after
// any of its queued writes, and, when that profile is the active one, nothing more is written
// for it until the next activation.
#include "app/Data/Persistence/ProfileBucketRepository.h"
#include "app/Domain/ProgressEntry.h"
#include "platform/Dispatch/Clock.h"
#include "platform/Dispatch/DispatchQueue.h"
#include "platform/Storage/CloudKeyValueStore.h"
#include "platform/Storage/Defaults.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace vezl {

class ProgressRepository : public ProfileBucketRepository<ProgressEntry, &ProgressEntry::updatedAt> {
    Q_OBJECT
public:
    using Callback = std::function<void(const ProgressEntry&)>;

    static constexpr const char* legacyKey = "vezl_progress_entries";
    static constexpr const char* activeProfileKey = "vezl_active_profile";
    static constexpr const char* queueLabel = "vezl.progress.persist";

    // `applicationGroup` is null when the group's defaults could not be opened. Both defaults
    // and the cloud store must outlive the repository.
    ProgressRepository(plat::Defaults& standard, plat::Defaults* applicationGroup, plat::CloudKeyValueStore& cloud,
                       const plat::Clock& clock = plat::Clock::system(), QObject* parent = nullptr);
    ~ProgressRepository() override;

    void activate(const QString& profileID, bool iCloud);

    std::optional<ProgressEntry> get(const QString& key) const;
    // Ignored below 15 s unless flagged completed, and ignored for a position that is not finite.
    void save(const ProgressEntry& entry);
    void remove(const QString& key); // the "delete" of the progress store
    void clearShow(const QString& imdbId, std::optional<std::int64_t> tmdbId);
    // Empties the active profile's entries and saves, without calling any user callback (the
    // Trakt account keeps its history).
    void clearAll();
    bool hasShowProgress(const QString& imdbId, std::optional<std::int64_t> tmdbId) const;
    std::vector<ProgressEntry> continueWatching() const;
    void upsertRemote(const ProgressEntry& entry);

    // Removes the profile's local and cloud buckets on the persistence queue, through the same
    // defaults, after any write still queued for it.
    void wipeProfile(const QString& profileID);
    // Waits until every queued write has reached the defaults.
    void drain();

    plat::Defaults& defaults() const { return *m_defaults; }

    Callback onUserMarkedWatched;
    Callback onUserUnwatched;
    Callback onUserRemovedResume;

    static constexpr int continueWatchingLimit = 20;

private:
    void write() override;
    void fireRemoval(const ProgressEntry& removed);

    plat::DispatchQueue m_persistQueue{queueLabel};
};

} // namespace vezl
