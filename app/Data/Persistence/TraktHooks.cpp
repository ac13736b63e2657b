/*
 * Wires the five user-action callbacks of the progress and watchlist stores to the recorder, each
 * guarded by a QPointer to the service. Every lambda copies the guard and a raw recorder pointer,
 * and checks on each call that the service still exists. Once the service is destroyed, the
 * callbacks do nothing.
 */
#include "app/Data/Persistence/TraktHooks.h"

#include "app/Data/Persistence/ProgressRepository.h"
#include "app/Data/Persistence/WatchlistRepository.h"

#include <QPointer>

namespace vezl {

void installTraktCallbacks(ProgressRepository& progress, WatchlistRepository& watchlist, QObject* service,
                           TraktActivityRecorder& recorder)
{
    const QPointer<QObject> alive(service);
    // A plain pointer, guarded only by the service's liveness.
    TraktActivityRecorder* target = &recorder;
    progress.onUserMarkedWatched = [alive, target](const ProgressEntry& e) {
        if (alive) target->recordMarkedWatched(e);
    };
    progress.onUserUnwatched = [alive, target](const ProgressEntry& e) {
        if (alive) target->recordUnwatched(e);
    };
    progress.onUserRemovedResume = [alive, target](const ProgressEntry& e) {
        if (alive) target->recordRemovedResume(e);
    };
    watchlist.onUserAdd = [alive, target](const WatchlistEntry& e) {
        if (alive) target->recordWatchlistAdd(e);
    };
    watchlist.onUserRemove = [alive, target](const WatchlistEntry& e) {
        if (alive) target->recordWatchlistRemove(e);
    };
}

} // namespace vezl
