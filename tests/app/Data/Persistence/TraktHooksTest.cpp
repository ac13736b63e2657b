/*
 * Checks that installTraktCallbacks turns user actions on the progress and watchlist repositories
 * into calls on a TraktActivityRecorder, and that they stop once the recorder is destroyed. The
 * Service below logs each call as a verb plus stable id, so one list comparison checks both the
 * calls and their order. Remote upserts, which come from sync and not from the user, must add
 * nothing to that list.
 */
#include "app/Data/Persistence/ProgressRepository.h"
#include "app/Data/Persistence/TraktHooks.h"
#include "app/Data/Persistence/WatchlistRepository.h"
#include "tests/app/Data/Persistence/StoreFixture.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vezl;
using namespace vezl::test;

namespace {

// Service is also a QObject because installTraktCallbacks takes it a second time as a QObject
// pointer; the test destroys it later to show the callbacks go quiet.
struct Service : QObject, TraktActivityRecorder {
    QStringList calls;
    void recordMarkedWatched(const ProgressEntry& e) override { calls.append("watched " + e.stableId()); }
    void recordUnwatched(const ProgressEntry& e) override { calls.append("unwatched " + e.stableId()); }
    void recordRemovedResume(const ProgressEntry& e) override { calls.append("resume " + e.stableId()); }
    void recordWatchlistAdd(const WatchlistEntry& e) override { calls.append("add " + e.stableId()); }
    void recordWatchlistRemove(const WatchlistEntry& e) override { calls.append("remove " + e.stableId()); }
};

} // namespace

TEST(TraktHooks, UserActionsReachTheServiceWhileItLives)
{
    Machine m;
    ProgressRepository progress(*m.standard, m.group.get(), m.cloud, m.clock);
    WatchlistRepository watchlist(*m.standard, m.cloud, m.clock);
    auto service = std::make_unique<Service>();
    installTraktCallbacks(progress, watchlist, service.get(), *service);

    ProgressEntry e;
    e.imdbId = "tt1";
    e.type = "movie";
    e.completed = true;
    // Saving a completed entry logs "watched", and removing it logs "unwatched". Saving a partial
    // one at 40 of 100 logs nothing, but removing it logs "resume".
    progress.save(e);
    progress.remove("tt1");
    e.completed = false;
    e.progress = 40;
    e.duration = 100;
    progress.save(e);
    progress.remove("tt1");
    WatchlistEntry w;
    w.imdbId = "tt2";
    w.type = "tv";
    watchlist.toggle(w);
    watchlist.toggle(w);
    // These remote upserts must log nothing, which is why the expected list below ends at the
    // watchlist remove.
    progress.upsertRemote(e);
    watchlist.upsertRemote(w);
    EXPECT_EQ(service->calls, (QStringList{"watched tt1", "unwatched tt1", "resume tt1", "add tt2", "remove tt2"}));

    service.reset();
    progress.remove("tt1"); // the callback outlives the service and does nothing
    // No expectation follows: these calls only have to run without touching the destroyed service.
    watchlist.remove("tt2", std::nullopt);
}
