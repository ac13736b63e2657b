// SegmentCache: pruning by window and budget, blocking fetches, init versions, the per-user
// root and the stale-folder sweep.
#include "engine/Video/Muxing/SegmentCache.h"
#include "tests/support/EngineLogCapture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

namespace fs = std::filesystem;
using brisen::SegmentCache;
using brisen::SegmentCacheRoot;

namespace {

// Each call gives a folder of its own, under VEZL_TEST_TMP when that is set and non-empty and the
// system temp folder otherwise, with the test name, process id and a counter keeping parallel runs
// and repeated calls apart; the returned child "brisen-segments" is not created here.
fs::path freshRoot(const std::string& name)
{
    // Atomic, so tests running on several threads of one process still draw distinct numbers.
    static std::atomic<int> counter{0};
    const char* tmp = std::getenv("VEZL_TEST_TMP");
    const fs::path base = tmp && *tmp ? fs::path(tmp) : fs::temp_directory_path();
    auto folder = base / ("segcache-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Clears anything left by an earlier run that happened to get the same process id and counter.
    fs::remove_all(folder);
    return folder / "brisen-segments";
}

// Writes a staging file holding `text` and adopts it as `index`, recording `bytes`.
void adoptText(SegmentCache& cache, std::int64_t index, const std::string& text, std::int64_t bytes = -1)
{
    // The staging name differs from the stored name, so tests checking seg-<index>.m4s see the
    // cache's file, not this one.
    const auto staging = cache.sessionDir() / ("staging-" + std::to_string(index));
    std::ofstream(staging, std::ios::binary) << text;
    // A negative `bytes` records the text's real length; a larger figure lets budget tests count
    // megabytes while writing only a few bytes.
    cache.adopt(index, staging, bytes < 0 ? static_cast<std::int64_t>(text.size()) : bytes);
}

void setAge(const fs::path& path, std::chrono::seconds age)
{
    // Back-dates the modification time, which is what the sweep tests use as a folder's age.
    const auto when = fs::file_time_type::clock::now() - age;
    fs::last_write_time(path, when);
}

} // namespace

TEST(SegmentCache, PrunesOutsideTheWindowWithinTheBudget)
{
    // Backward window 20, forward 10, target 100, segments 60...130 of 2 MB each: the window
    // 80...130 holds 102 MB. A 100 MB budget leaves no room outside it; 120 MB leaves room for
    // the nine nearest (79 down to 71).
    constexpr std::int64_t MB = 1'000'000;
    struct Case {
        std::int64_t budget;
        std::int64_t lowestKept;
    };
    for (const auto c : {Case{100 * MB, 80}, Case{120 * MB, 71}}) {
        SCOPED_TRACE(c.budget);
        SegmentCache cache(10, 20, c.budget, freshRoot("prune"));
        cache.declareTarget(100);
        for (std::int64_t i = 60; i <= 130; ++i) adoptText(cache, i, "seg" + std::to_string(i), 2 * MB);
        // The kept count is 130 - lowestKept + 1: 51 segments at 100 MB, 60 at 120 MB.
        EXPECT_EQ(cache.count(), 130 - c.lowestKept + 1);
        EXPECT_EQ(cache.totalBytes(), (130 - c.lowestKept + 1) * 2 * MB);
        for (std::int64_t i = 60; i <= 130; ++i) {
            const bool kept = i >= c.lowestKept;
            EXPECT_EQ(cache.storedFile(i).has_value(), kept) << i;
            // Checking the disk as well shows that pruning deletes the file and not only the
            // entry.
            EXPECT_EQ(fs::exists(cache.sessionDir() / ("seg-" + std::to_string(i) + ".m4s")), kept) << i;
        }
        // Each case ends with its own cache closed, so the next case starts from an empty root.
        cache.close();
    }
}

TEST(SegmentCache, WithoutBudgetOnlyTheWindowStaysAndARestartFreesTheRunAhead)
{
    // A budget of 0 keeps only the window: target 100 with backward 20 puts the floor at 80, so 79
    // is dropped on adoption.
    SegmentCache cache(10, 20, 0, freshRoot("nobudget"));
    cache.declareTarget(100);
    adoptText(cache, 79, "x");
    adoptText(cache, 80, "y");
    EXPECT_FALSE(cache.storedFile(79));
    EXPECT_TRUE(cache.storedFile(80));

    SegmentCache ahead(10, 20, 0, freshRoot("ahead"));
    // Forward 10 from target 20 would end the window at 30, yet 20...35 all stay, because the
    // highest stored index widens it.
    ahead.declareTarget(20);
    for (std::int64_t i = 20; i <= 35; ++i) adoptText(ahead, i, "s");
    EXPECT_EQ(ahead.count(), 16); // the highest stored index keeps the run ahead inside the window
    ahead.resetHighestStoredIndex();
    // Once the highest index is reset, target 21 gives a window of 1...31: 20 stays inside the
    // backward reach, while 32...35 go.
    ahead.declareTarget(21);
    EXPECT_EQ(ahead.storedRange().lowest, 20);
    EXPECT_EQ(ahead.storedRange().highest, 31);
    EXPECT_FALSE(fs::exists(ahead.sessionDir() / "seg-32.m4s"));
}

TEST(SegmentCache, AdoptingAnIndexAgainReplacesItsFileAndCount)
{
    SegmentCache cache(10, 20, 1 << 20, freshRoot("replace"));
    adoptText(cache, 3, "first", 100);
    // The second adoption's declared 7 bytes replace the first's 100; they do not add to them.
    adoptText(cache, 3, "second!", 7);
    EXPECT_EQ(cache.count(), 1);
    EXPECT_EQ(cache.totalBytes(), 7);
    EXPECT_EQ(cache.peek(3), "second!");
    // diskBytes measures the file actually written, and "second!" is 7 bytes long, matching the
    // declared count here.
    EXPECT_EQ(cache.diskBytes(), 7);
    EXPECT_EQ(cache.highestStoredIndex(), 3);
}

TEST(SegmentCache, FetchWaitsForTheSegmentAndCloseReleasesEveryWaiter)
{
    SegmentCache cache(10, 20, 1 << 20, freshRoot("fetch"));
    // Adopts index 5 after 150 ms, while the fetch below is already blocked on it with a 5 s
    // limit.
    auto later = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        adoptText(cache, 5, "five");
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(cache.fetch(5, 5.0), "five");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    later.get();
    // An index never adopted times out after 0.1 s and yields nothing.
    EXPECT_EQ(cache.fetch(6, 0.1), std::nullopt);

    auto waiter = std::async(std::launch::async, [&] { return cache.fetch(9, 30.0); });
    auto initWaiter = std::async(std::launch::async, [&] { return cache.waitForInitSegment(30.0); });
    // Gives both waiters time to block before close, so the test covers release rather than an
    // early return.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto dir = cache.sessionDir();
    cache.close();
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    ASSERT_EQ(initWaiter.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(waiter.get(), std::nullopt);
    EXPECT_EQ(initWaiter.get(), std::nullopt);
    // Once closed, even a 30 s fetch returns without waiting.
    EXPECT_EQ(cache.fetch(5, 30.0), std::nullopt); // at once
    EXPECT_FALSE(fs::exists(dir));
    // An adoption after close records nothing and leaves no file.
    fs::create_directories(dir);
    adoptText(cache, 7, "late");
    EXPECT_EQ(cache.count(), 0);
    EXPECT_FALSE(fs::exists(dir / "seg-7.m4s"));
}

TEST(SegmentCache, InitVersionsAreServedAsWritten)
{
    SegmentCache cache(10, 20, 0, freshRoot("init"));
    EXPECT_EQ(cache.initData(0), std::nullopt);
    EXPECT_EQ(cache.initVersionID(5), 0);
    cache.setInitSegment("base");
    cache.addInitVersion("forty", 40);
    cache.addInitVersion("ten", 10);
    EXPECT_EQ(cache.initData(0), "base");
    EXPECT_EQ(cache.initData(1), "forty");
    EXPECT_EQ(cache.initData(2), "ten");
    EXPECT_EQ(cache.initData(3), std::nullopt);
    // A segment takes the version whose start is the greatest at or below it. Below 10 that is the
    // base version 0, from 10 to 39 version 2 ("ten"), and from 40 on version 1. IDs follow the
    // order of addition, not the order of starts.
    const std::pair<std::int64_t, std::int64_t> lookups[] = {{9, 0}, {10, 2}, {25, 2}, {40, 1}, {99, 1}};
    for (const auto& [segment, version] : lookups) EXPECT_EQ(cache.initVersionID(segment), version) << segment;
    // A second version at start 40 overwrites version 1's data instead of adding a version 3.
    cache.addInitVersion("forty again", 40);
    EXPECT_EQ(cache.initData(1), "forty again");
    EXPECT_EQ(cache.initVersionID(45), 1);
}

TEST(SegmentCache, EvictBelowRemovesWithoutMovingTheTarget)
{
    // Windows of 100 on each side keep pruning out of the way, so only evictBelow removes
    // anything.
    SegmentCache cache(100, 100, 0, freshRoot("evict"));
    cache.declareTarget(14);
    for (std::int64_t i = 0; i < 16; ++i) adoptText(cache, i, "s");
    cache.evictBelow(12);
    EXPECT_EQ(cache.storedRange().lowest, 12);
    EXPECT_EQ(cache.count(), 4);
    // Each adopted "s" is one byte, so the four survivors 12...15 total 4.
    EXPECT_EQ(cache.totalBytes(), 4);
    EXPECT_EQ(cache.currentTargetIndex(), 14);
    EXPECT_FALSE(fs::exists(cache.sessionDir() / "seg-11.m4s"));
}

TEST(SegmentCache, AReadOfAVanishedFileFailsCleanly)
{
    // The capture is set up before the cache so the failed read's message is caught.
    vezl::test::EngineLogCapture log;
    SegmentCache cache(10, 20, 0, freshRoot("vanish"));
    adoptText(cache, 2, "two");
    fs::remove(cache.sessionDir() / "seg-2.m4s");
    EXPECT_EQ(cache.peek(2), std::nullopt);
    EXPECT_EQ(cache.fetch(2, 1.0), std::nullopt);
    EXPECT_EQ(cache.count(), 1); // only pruning, eviction or close remove entries
    EXPECT_FALSE(log.matching("[SegmentCache] mmap read failed seg-2.m4s: ").empty());
}

TEST(SegmentCacheRoot, RootIsPrivateAndRefusesASymlink)
{
    const auto root = freshRoot("root");
    fs::create_directories(root.parent_path());
    ::mkdir(root.c_str(), 0755);
    EXPECT_EQ(SegmentCacheRoot::prepare(root), std::nullopt);
    struct stat st { };
    ASSERT_EQ(::stat(root.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const auto elsewhere = root.parent_path() / "elsewhere";
    fs::create_directories(elsewhere);
    const auto link = root.parent_path() / "linked";
    fs::create_directory_symlink(elsewhere, link);
    EXPECT_NE(SegmentCacheRoot::prepare(link), std::nullopt);

    // A cache over such a root stores nothing (and says why).
    vezl::test::EngineLogCapture log;
    // A cache over the refused symlink root cannot make its session folder.
    SegmentCache cache(10, 20, 0, link);
    adoptText(cache, 0, "zero");
    EXPECT_EQ(cache.count(), 0);
    EXPECT_FALSE(log.matching("[SegmentCache] session dir create failed at ").empty());
    // Nothing reaches the link's target folder.
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST(SegmentCacheRoot, SweepRemovesOnlyOldFoldersNotInUse)
{
    const auto root = freshRoot("sweep");
    ASSERT_EQ(SegmentCacheRoot::prepare(root), std::nullopt);
    for (const auto* name : {"two-hours", "ten-minutes", "old-in-use", "dvr-old"}) fs::create_directories(root / name);
    std::ofstream(root / "two-hours" / "seg-1.m4s") << "x";
    // The mark must stay alive through the sweep below; it protects a folder that is old enough to
    // be removed.
    SegmentCacheRoot::InUseMark mark(root / "old-in-use");
    ASSERT_TRUE(mark.valid());
    setAge(root / "two-hours", std::chrono::hours(2));
    setAge(root / "dvr-old", std::chrono::hours(3));
    setAge(root / "old-in-use", std::chrono::hours(5));
    // Ten minutes is young enough to stay, while two hours is old enough to go.
    setAge(root / "ten-minutes", std::chrono::minutes(10));

    // A new session sweeps the root when it starts.
    SegmentCache cache(10, 20, 0, root);
    EXPECT_FALSE(fs::exists(root / "two-hours"));
    EXPECT_FALSE(fs::exists(root / "dvr-old"));
    EXPECT_TRUE(fs::exists(root / "ten-minutes"));
    EXPECT_TRUE(fs::exists(root / "old-in-use"));
    EXPECT_TRUE(fs::exists(cache.sessionDir()));

    // The session's own folder is marked in use while the cache lives, whatever its age.
    setAge(cache.sessionDir(), std::chrono::hours(4));
    // Returns the number of folders removed: none, since both old folders left, the session's and
    // old-in-use, are marked.
    EXPECT_EQ(SegmentCacheRoot::sweepStale(root, "", std::chrono::system_clock::now()), 0);
    EXPECT_TRUE(fs::exists(cache.sessionDir()));
    // Assigning an empty mark releases the old one, so the next sweep removes exactly that folder.
    mark = SegmentCacheRoot::InUseMark();
    EXPECT_EQ(SegmentCacheRoot::sweepStale(root, "", std::chrono::system_clock::now()), 1);
    EXPECT_FALSE(fs::exists(root / "old-in-use"));
}
