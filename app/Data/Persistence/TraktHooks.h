#pragma once
// What the local stores need of the Trakt account and sync, filled in by the Trakt service:
// - TraktActivityRecorder receives the user's own watched, unwatched, resume-removal and
//   watchlist actions (synchronously, on the main thread, after the store persisted);
// - TraktProfileData removes a deleted profile's tokens and sync state, so no secret of a
//   deleted profile stays behind.
#include "app/Domain/ProgressEntry.h"
#include "app/Domain/WatchlistEntry.h"

#include <QObject>
#include <QString>

namespace vezl {

class ProgressRepository;
class WatchlistRepository;

class TraktActivityRecorder {
public:
    virtual ~TraktActivityRecorder() = default;
    virtual void recordMarkedWatched(const ProgressEntry& entry) = 0;
    virtual void recordUnwatched(const ProgressEntry& entry) = 0;
    virtual void recordRemovedResume(const ProgressEntry& entry) = 0;
    virtual void recordWatchlistAdd(const WatchlistEntry& entry) = 0;
    virtual void recordWatchlistRemove(const WatchlistEntry& entry) = 0;
};

class TraktProfileData {
public:
    virtual ~TraktProfileData() = default;
    // Removes the profile's tokens (secret store) and its sync state; the cloud bucket is
    // removed by the profile store.
    virtual void wipeProfile(const QString& profileId) = 0;
};

// Installs the five user-action callbacks of the two stores. Each holds `service` weakly: once
// it is destroyed the callbacks do nothing. `recorder` must live as long as `service`.
void installTraktCallbacks(ProgressRepository& progress, WatchlistRepository& watchlist, QObject* service,
                           TraktActivityRecorder& recorder);

} // namespace vezl
