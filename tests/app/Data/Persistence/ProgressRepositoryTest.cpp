/*
 * Tests ProgressRepository, which keeps each profile's playback positions in its own bucket: save
 * thresholds and watched transitions, rejection of non-finite positions, callbacks on delete and
 * clear-show, the continue-watching rail, persistence across restarts with queued writes,
 * batching, migration of a legacy bucket, fallback to the standard defaults when there is no
 * group, cloud merging between machines, and wiping a profile. Writes are queued, so tests call
 * drain() before reading stored bytes. Buckets are ProfileSync-encoded maps under
 * "vezl_progress_entries_" plus the profile id, and activate's second argument turns cloud sync on
 * or off.
 */
#include "app/Data/Persistence/ProfileSync.h"
#include "app/Data/Persistence/ProgressRepository.h"
#include "tests/app/Data/Persistence/StoreFixture.h"
#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>

using namespace vezl;
using namespace vezl::test;

namespace {

// Builds a movie entry; completed stays unset unless given.
ProgressEntry film(const QString& imdb, double progress, double duration, std::optional<bool> completed = std::nullopt)
{
    ProgressEntry e;
    e.imdbId = imdb;
    e.type = "movie";
    e.progress = progress;
    e.duration = duration;
    e.completed = completed;
    return e;
}

// Builds a TV episode, whose stableId takes the form "imdb:season:episode" (as in "tt9:1:1"
// below).
ProgressEntry episode(const QString& imdb, int season, int number, double progress, double duration)
{
    ProgressEntry e = film(imdb, progress, duration);
    e.type = "tv";
    e.season = season;
    e.episode = number;
    return e;
}

// install replaces all three of the repository's user callbacks with recorders of each entry's
// stableId.
struct Calls {
    std::vector<QString> watched, unwatched, removedResume;
    void install(ProgressRepository& repo)
    {
        repo.onUserMarkedWatched = [this](const ProgressEntry& e) { watched.push_back(e.stableId()); };
        repo.onUserUnwatched = [this](const ProgressEntry& e) { unwatched.push_back(e.stableId()); };
        repo.onUserRemovedResume = [this](const ProgressEntry& e) { removedResume.push_back(e.stableId()); };
    }
};

// Returns nullopt when the key is absent, otherwise whatever ProfileSync::decode yields for the
// bytes.
std::optional<ProfileSync::Map<ProgressEntry>> storedBucket(plat::Defaults& defaults, const QString& key)
{
    const auto bytes = defaults.data(key);
    if (!bytes) return std::nullopt;
    return ProfileSync::decode<ProgressEntry>(*bytes);
}

} // namespace

// Steps run in order on one repository, so each step builds on the entry the previous ones left.
TEST(ProgressRepository, SaveThresholdsAndTheWatchedCallback)
{
    struct Step {
        const char* what;
        ProgressEntry entry;
        bool stored;
        std::optional<bool> completed;
        double duration;
        int watchedCalls;
    };
    // A save under 15 s without the completed flag is dropped; a duration of 0 keeps the stored
    // one; 95 of 100 (95 %) marks watched and fires the callback once; a later save below 95 %
    // with no flag clears it; an explicit completed flag stores even 0 s or 10 s.
    const std::vector<Step> steps = {
        {"10 s without the flag is ignored", film("tt1", 10, 100), false, std::nullopt, 0, 0},
        {"exactly 15 s is stored, not watched", film("tt1", 15, 100), true, false, 100, 0},
        {"duration 0 keeps the stored duration", film("tt1", 50, 0), true, false, 100, 0},
        {"exactly 95 % marks watched", film("tt1", 95, 100), true, true, 100, 1},
        {"watched again fires nothing", film("tt1", 99, 100), true, true, 100, 1},
        {"below 95 % without a flag is unwatched again", film("tt1", 60, 100), true, false, 100, 1},
        {"the row's mark: progress 0, completed", film("tt1", 0, 0, true), true, true, 100, 2},
        {"10 s with the flag on a new title", film("tt2", 10, 0, true), true, true, 0, 3},
    };
    Machine m;
    ProgressRepository repo(*m.standard, m.group.get(), m.cloud, m.clock);
    repo.activate("you", false);
    Calls calls;
    calls.install(repo);
    for (const auto& step : steps) {
        // One second between steps, so every stored updatedAt equals the current clock.
        m.advanceMs(1000);
        repo.save(step.entry);
        const auto stored = repo.get(step.entry.stableId());
        ASSERT_EQ(stored.has_value(), step.stored) << step.what;
        if (stored) {
            EXPECT_EQ(stored->completed, step.completed) << step.what;
            EXPECT_EQ(stored->duration, step.duration) << step.what;
            EXPECT_EQ(stored->progress, step.entry.progress) << step.what;
            EXPECT_EQ(stored->updatedAt, m.nowMs()) << step.what;
        }
        EXPECT_EQ(int(calls.watched.size()), step.watchedCalls) << step.what;
    }
    repo.drain();
    const auto bucket = storedBucket(repo.defaults(), "vezl_progress_entries_you");
    ASSERT_TRUE(bucket);
    // After draining, the stored bucket equals the in-memory entries.
    EXPECT_EQ(*bucket, repo.entries());
    // The stored flag is always present.
    const auto json = jsonOf(*repo.defaults().data("vezl_progress_entries_you"));
    EXPECT_EQ(json["tt1"]["completed"], true);
}

// NaN and both infinities must neither change an existing entry, with or without the completed
// flag, nor create a new one.
TEST(ProgressRepository, ANonFinitePositionLeavesTheResumePointAlone)
{
    Machine m;
    ProgressRepository repo(*m.standard, m.group.get(), m.cloud, m.clock);
    repo.activate("you", false);
    repo.save(film("tt1", 40, 100));
    const auto before = repo.get("tt1");
    ASSERT_TRUE(before);
    for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        m.advanceMs(1000);
        repo.save(film("tt1", bad, 100));
        repo.save(film("tt1", bad, 100, true));
        EXPECT_EQ(repo.get("tt1"), before) << bad;
        repo.save(film("tt2", bad, 100));
        EXPECT_FALSE(repo.get("tt2")) << bad;
    }
}

// clearShow and remove must fire onUserUnwatched for watched entries and onUserRemovedResume for
// partly watched ones, and only after the entries are gone.
TEST(ProgressRepository, DeleteAndClearShowFireTheRightCallbacksAfterTheChange)
{
    Machine m;
    ProgressRepository repo(*m.standard, m.group.get(), m.cloud, m.clock);
    repo.activate("you", false);
    // These upserts come before the callbacks are installed, so they record nothing.
    repo.upsertRemote(episode("tt9", 1, 1, 2000, 2000));
    auto watched = episode("tt9", 1, 1, 2000, 2000);
    watched.completed = true;
    // Re-upserting the same episode with completed set makes tt9:1:1 a watched entry.
    repo.upsertRemote(watched);
    repo.upsertRemote(episode("tt9", 1, 2, 500, 2000));
    repo.upsertRemote(film("tt5", 0, 0, false));
    repo.upsertRemote(film("tt6", 30, 100));

    Calls calls;
    calls.install(repo);
    // 99 is a sentinel that the callback overwrites.
    std::size_t sizeWhenCalled = 99;
    // Replaces the recorder installed above, so it also captures the entry count at call time.
    repo.onUserUnwatched = [&](const ProgressEntry& e) {
        calls.unwatched.push_back(e.stableId());
        sizeWhenCalled = repo.entries().size();
    };
    EXPECT_TRUE(repo.hasShowProgress("tt9", std::nullopt));
    repo.clearShow("tt9", std::nullopt);
    EXPECT_EQ(calls.unwatched, std::vector<QString>{"tt9:1:1"});
    EXPECT_EQ(calls.removedResume, std::vector<QString>{"tt9:1:2"});
    EXPECT_EQ(sizeWhenCalled, 2u); // the entries were gone before the callback
    EXPECT_FALSE(repo.hasShowProgress("tt9", std::nullopt));

    repo.remove("tt5"); // progress 0, not completed
    repo.remove("nothing");
    // Neither tt5 (no position, not completed) nor an unknown id fires the resume callback.
    EXPECT_EQ(calls.removedResume.size(), 1u);
    repo.remove("tt6");
    EXPECT_EQ(calls.removedResume, (std::vector<QString>{"tt9:1:2", "tt6"}));
    EXPECT_TRUE(repo.entries().empty());

    // A title known only by its TMDB id.
    auto byTmdb = film("", 40, 100);
    byTmdb.tmdbId = "603";
    repo.upsertRemote(byTmdb);
    EXPECT_TRUE(repo.get("tmdb:603"));
    EXPECT_TRUE(repo.hasShowProgress("", 603));
    repo.clearShow("", 603);
    EXPECT_TRUE(repo.entries().empty());
}

// The rail holds at most 20 entries, newest first, one episode per show, and leaves out entries
// with no duration or that are watched.
TEST(ProgressRepository, ContinueWatchingOrdersDeduplicatesAndCaps)
{
    Machine m;
    ProgressRepository repo(*m.standard, m.group.get(), m.cloud, m.clock);
    repo.activate("you", false);
    // 25 films, tt100 to tt124, 10 ms apart.
    for (int i = 0; i < 25; ++i) {
        m.advanceMs(10);
        repo.save(film(QStringLiteral("tt%1").arg(100 + i), 30, 100));
    }
    m.advanceMs(10);
    repo.save(episode("tt1", 1, 1, 30, 100));
    m.advanceMs(10);
    repo.save(episode("tt1", 1, 3, 30, 100));
    m.advanceMs(10);
    // Of the three tt1 episodes only 1:2, saved last, appears on the rail.
    repo.save(episode("tt1", 1, 2, 30, 100)); // touched last
    m.advanceMs(10);
    // A movie sharing the show's IMDb id is listed separately from its episodes.
    auto sameIdMovie = film("tt1", 30, 100);
    repo.save(sameIdMovie);
    repo.save(film("tt2", 30, 0));   // no duration: never listed
    repo.save(film("tt3", 99, 100)); // watched: never listed

    const auto rail = repo.continueWatching();
    // tt1, tt1:1:2, then the 18 newest films from tt124 downwards.
    ASSERT_EQ(rail.size(), 20u);
    EXPECT_EQ(rail[0].stableId(), "tt1");
    EXPECT_EQ(rail[0].type, "movie");
    EXPECT_EQ(rail[1].stableId(), "tt1:1:2");
    EXPECT_EQ(rail[2].stableId(), "tt124");
    for (std::size_t i = 1; i < rail.size(); ++i) EXPECT_GE(rail[i - 1].updatedAt, rail[i].updatedAt);
}

// Queued writes for one profile survive a profile switch and a restart, with the last write
// winning.
TEST(ProgressRepository, ARestartRestoresEveryProfileAndTheLastWriteWins)
{
    Machine m;
    {
        ProgressRepository repo(*m.standard, m.group.get(), m.cloud, m.clock);
        repo.activate("p_A", false);
        // Progress runs 16 to 65; the last queued value is 65.
        for (int i = 1; i <= 50; ++i) repo.save(film("tt1", 15 + i, 100)); // queued writes, in order
        repo.activate("you", false);
        repo.save(film("tt2", 20, 100));
    }
    m.reopen();
    ProgressRepository repo(*m.standard, m.group.get(), m.cloud, m.clock);
    // The active profile is stored in the group defaults and is "you" after the restart.
    EXPECT_EQ(m.group->string("vezl_active_profile"), "you");
    repo.activate("p_A", false);
    ASSERT_TRUE(repo.get("tt1"));
    EXPECT_EQ(repo.get("tt1")->progress, 65);
    repo.activate("you", false);
    EXPECT_TRUE(repo.get("tt2"));
}

// Switching away and back before the queue drains must still show all 200 queued entries.
TEST(ProgressRepository, ReactivatingSeesWritesThatWereStillQueued)
{
    Machine m;
    ProgressRepository repo(*m.standard, m.group.get(), m.cloud, m.clock);
    repo.activate("p_A", false);
    for (int i = 0; i < 200; ++i) repo.save(film(QStringLiteral("tt%1").arg(i), 20, 100));
    repo.activate("p_B", false);
    repo.activate("p_A", false);
    EXPECT_EQ(repo.entries().size(), 200u);
}

// While a Batch exists, changes are visible to reads but entriesChanged is held back and emitted
// once when the batch ends, and the one write that follows holds every entry.
TEST(ProgressRepository, ABatchTellsAndWritesOnceAtItsEndAndLosesNothing)
{
    Machine m;
    {
        ProgressRepository repo(*m.standard, m.group.get(), m.cloud, m.clock);
        repo.activate("p_A", false);
        // The activation's own write is drained first, so it does not count against the spy.
        repo.drain();
        QSignalSpy changes(&repo, &ProgressRepository::entriesChanged);
        {
            const ProgressRepository::Batch batch(repo);
            for (int i = 0; i < 300; ++i) repo.upsertRemote(film(QStringLiteral("tt%1").arg(i), 20, 100, true));
            // tt0 already holds these values, so this upsert changes nothing.
            repo.upsertRemote(film("tt0", 20, 100, true)); // unchanged: nothing more to tell
            EXPECT_EQ(changes.count(), 0) << "nothing is told while the batch lasts";
            EXPECT_TRUE(repo.get("tt299")) << "but reads see every entry at once";
        }
        EXPECT_EQ(changes.count(), 1);
        {
            const ProgressRepository::Batch nothing(repo);
            // Identical to the stored tt1, so the batch ends having changed nothing.
            repo.upsertRemote(film("tt1", 20, 100, true));
        }
        EXPECT_EQ(changes.count(), 1) << "a batch that changed nothing tells nothing";
    }
    m.reopen();
    ProgressRepository repo(*m.standard, m.group.get(), m.cloud, m.clock);
    repo.activate("p_A", false);
    EXPECT_EQ(repo.entries().size(), 300u) << "the batch's one write holds every entry";
}

// A legacy bucket without a profile suffix in the standard defaults is copied once into the group
// and belongs to "you"; a bucket under the profile key that fails to decode blocks the migration.
TEST(ProgressRepository, LegacyBucketsMigrateOnceForTheDefaultProfile)
{
    Machine m;
    ProfileSync::Map<ProgressEntry> legacy{{"tt1", film("tt1", 20, 100, false)}};
    m.standard->setData("vezl_progress_entries", ProfileSync::encode(legacy));
    {
        ProgressRepository repo(*m.standard, m.group.get(), m.cloud, m.clock);
        // Copied into the application group, the standard copy left in place.
        EXPECT_EQ(m.group->data("vezl_progress_entries"), m.standard->data("vezl_progress_entries"));
        // Right after construction the entries are already the migrated legacy ones.
        EXPECT_EQ(repo.entries(), legacy);
        repo.activate("p_other", false);
        EXPECT_TRUE(repo.entries().empty());
        repo.activate("you", false);
        EXPECT_EQ(repo.entries(), legacy);
        repo.remove("tt1");
        // The legacy key is still present, yet reactivating "you" does not migrate it again.
        repo.activate("you", false);
        EXPECT_TRUE(repo.entries().empty()) << "no second migration";
        EXPECT_TRUE(m.group->contains("vezl_progress_entries"));
    }

    // Data under the profile's key that fails to decode blocks the migration, and is kept.
    Machine n;
    n.group->setData("vezl_progress_entries", ProfileSync::encode(legacy));
    n.group->setData("vezl_progress_entries_you", "{not json");
    ProgressRepository repo(*n.standard, n.group.get(), n.cloud, n.clock);
    repo.activate("you", false);
    EXPECT_TRUE(repo.entries().empty());
    repo.drain();
    EXPECT_EQ(n.group->data("vezl_progress_entries_you.unreadable"), QByteArray("{not json"));
    // After draining, a decodable bucket sits under the profile key again.
    EXPECT_TRUE(storedBucket(*n.group, "vezl_progress_entries_you"));
}

// With a null group pointer, both the buckets and the active profile are stored in the standard
// defaults.
TEST(ProgressRepository, WithoutTheApplicationGroupEverythingLivesInTheStandardDefaults)
{
    Machine m;
    m.group.reset();
    ProgressRepository repo(*m.standard, nullptr, m.cloud, m.clock);
    repo.activate("you", false);
    repo.save(film("tt1", 20, 100));
    repo.drain();
    EXPECT_TRUE(storedBucket(*m.standard, "vezl_progress_entries_you"));
    EXPECT_EQ(m.standard->string("vezl_active_profile"), "you");
}

// Two machines with cloud sync on exchange a profile's bucket; entries merge by timestamp and
// deletions are not carried.
TEST(ProgressRepository, TwoMachinesMergeTheirBucketsByTimestamp)
{
    Machine a, b;
    ProgressRepository onA(*a.standard, a.group.get(), a.cloud, a.clock);
    ProgressRepository onB(*b.standard, b.group.get(), b.cloud, b.clock);
    onA.activate("you", true);
    onB.activate("you", true);
    // Each activation writes its own bucket on the progress queue; the other machine's copy
    // arrives after that, as it would from a synced folder.
    onA.drain();
    onB.drain();
    EXPECT_TRUE(onA.isObservingCloud());

    // A's entries are stamped 5000 ms after its start.
    a.advanceMs(5000);
    onA.save(film("tt1", 40, 100));
    onA.save(film("tt2", 40, 100));
    onA.drain();
    // carry brings A's cloud bucket over to B's cloud.
    carry(a.cloud, b.cloud, "kv_vezl_progress_you");
    ASSERT_TRUE(waitUntil([&] { return onB.entries().size() == 2; }));

    // An older copy from the other machine does not replace a newer local entry.
    b.advanceMs(9000);
    onB.save(film("tt1", 70, 100));
    onB.drain();
    carry(a.cloud, b.cloud, "kv_vezl_progress_you");
    spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(onB.get("tt1")->progress, 70);

    // Removal markers do not exist: an entry deleted here comes back from the other machine.
    onB.remove("tt2");
    onB.drain();
    carry(a.cloud, b.cloud, "kv_vezl_progress_you");
    // B removed tt2, but A's copy still holds it, so the merge brings it back.
    ASSERT_TRUE(waitUntil([&] { return onB.get("tt2").has_value(); }));

    // Off: no observation and no cloud writes.
    onB.activate("you", false);
    EXPECT_FALSE(onB.isObservingCloud());
    const int writes = b.cloud.writeCount();
    onB.save(film("tt3", 40, 100));
    onB.drain();
    EXPECT_EQ(b.cloud.writeCount(), writes);
}

// Wiping the active profile clears it in memory at once, runs after all 300 queued writes, and no
// later save may bring the bucket back.
TEST(ProgressRepository, WipingADeletedProfileRunsAfterItsQueuedWrites)
{
    Machine m;
    ProgressRepository repo(*m.standard, m.group.get(), m.cloud, m.clock);
    repo.activate("p_gone", false);
    for (int i = 0; i < 300; ++i) repo.save(film(QStringLiteral("tt%1").arg(i), 20, 100));
    repo.wipeProfile("p_gone"); // the active one, with writes still queued
    EXPECT_TRUE(repo.entries().empty());
    repo.save(film("tt-late", 20, 100)); // must not bring the bucket back
    repo.drain();
    EXPECT_FALSE(m.group->contains("vezl_progress_entries_p_gone"));
    repo.activate("you", false);
    // Switching away and back shows the wiped profile stays empty.
    repo.activate("p_gone", false);
    EXPECT_TRUE(repo.entries().empty());
}
