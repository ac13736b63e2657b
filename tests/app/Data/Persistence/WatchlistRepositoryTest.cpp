/*
 * Exercises WatchlistRepository over a Machine's defaults, memory cloud store and fake clock. Each
 * profile's entries sit locally under "vezl_watchlist_entries_" plus the profile name and in the
 * cloud under "kv_vezl_watchlist_" plus the profile name, keyed by imdb id or "tmdb:" plus the
 * tmdb id. The tests cover toggling and its user callbacks, newest-first sorting after a restart,
 * import from the unsuffixed legacy key, setting aside an undecodable bucket, and a two-machine
 * merge in which the later addition wins. A repository shows entries only after activate has been
 * called for a profile.
 */
#include "app/Data/Persistence/ProfileSync.h"
#include "app/Data/Persistence/WatchlistRepository.h"
#include "tests/app/Data/Persistence/StoreFixture.h"
#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>

using namespace vezl;
using namespace vezl::test;

namespace {

// Builds a tv entry with a fixed title and year, so only the ids decide its key.
WatchlistEntry title(const QString& imdb, std::optional<QString> tmdb = std::nullopt)
{
    WatchlistEntry e;
    e.imdbId = imdb;
    e.tmdbId = tmdb;
    e.type = "tv";
    e.title = "T";
    e.year = 2024;
    return e;
}

} // namespace

TEST(WatchlistRepository, ToggleRemoveAndCallbacks)
{
    Machine m;
    WatchlistRepository repo(*m.standard, m.cloud, m.clock);
    repo.activate("you", false);
    std::vector<QString> added, removed;
    repo.onUserAdd = [&](const WatchlistEntry& e) { added.push_back(e.stableId()); };
    repo.onUserRemove = [&](const WatchlistEntry& e) {
        removed.push_back(e.stableId());
        EXPECT_FALSE(m.standard->data("vezl_watchlist_entries_you")->contains(e.stableId().toUtf8())); // written first
    };

    repo.toggle(title("tt1"));
    const auto firstAdded = repo.entries().at("tt1").addedAt;
    // addedAt is the fake clock's wall time in milliseconds at the moment of the toggle.
    EXPECT_EQ(firstAdded, m.nowMs());
    m.advanceMs(5);
    repo.toggle(title("tt1"));
    EXPECT_TRUE(repo.entries().empty());
    m.advanceMs(5);
    repo.toggle(title("tt1"));
    // The second toggle removed the entry, so the third adds a new one with a fresh addedAt, 5 + 5
    // = 10 ms later than the first.
    EXPECT_EQ(repo.entries().at("tt1").addedAt, firstAdded + 10);
    EXPECT_EQ(added, (std::vector<QString>{"tt1", "tt1"}));
    EXPECT_EQ(removed, std::vector<QString>{"tt1"});

    // With an empty imdb id the key becomes "tmdb:603"; remove takes the tmdb id as a number and
    // builds the same key.
    repo.toggle(title("", QString("603")));
    EXPECT_TRUE(repo.entries().count("tmdb:603"));
    EXPECT_EQ(WatchlistRepository::key("", 603), "tmdb:603");
    repo.remove("", 603);
    EXPECT_FALSE(repo.entries().count("tmdb:603"));

    // Removing a key that is not there fires no onUserRemove, so the count stays at 2.
    repo.remove("tt-none", std::nullopt);
    EXPECT_EQ(removed.size(), 2u);

    auto remote = title("tt1");
    remote.addedAt = 1;
    // upsertRemote keeps the remote addedAt of 1 and fires no onUserAdd. The three adds so far are
    // tt1 twice and tmdb:603.
    repo.upsertRemote(remote);
    EXPECT_EQ(repo.entries().at("tt1").addedAt, 1);
    EXPECT_EQ(added.size(), 3u);

    // The stored bucket must decode to exactly the in-memory map, which shows every change above
    // was written through.
    const auto bucket = ProfileSync::decode<WatchlistEntry>(*m.standard->data("vezl_watchlist_entries_you"));
    ASSERT_TRUE(bucket);
    EXPECT_EQ(*bucket, repo.entries());
}

TEST(WatchlistRepository, SortedNewestFirstAndRestoredAfterARestart)
{
    Machine m;
    {
        WatchlistRepository repo(*m.standard, m.cloud, m.clock);
        repo.activate("p_1", false);
        for (const char* id : {"tt1", "tt2", "tt3"}) {
            // Toggles 10 ms apart give tt3 the latest addedAt.
            m.advanceMs(10);
            repo.toggle(title(id));
        }
        // A second repository that is never activated shows nothing, even though the entries are
        // already stored.
        EXPECT_TRUE(WatchlistRepository(*m.standard, m.cloud, m.clock).sortedEntries().empty());
    }
    // The first repository's scope has ended, as reopen requires.
    m.reopen();
    WatchlistRepository repo(*m.standard, m.cloud, m.clock);
    repo.activate("p_1", false);
    const auto sorted = repo.sortedEntries();
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted[0].imdbId, "tt3");
    EXPECT_EQ(sorted[2].imdbId, "tt1");
}

TEST(WatchlistRepository, MigrationAndAnUnreadableBucketKeptAside)
{
    Machine m;
    ProfileSync::Map<WatchlistEntry> legacy{{"tt1", title("tt1")}};
    m.standard->setData("vezl_watchlist_entries", ProfileSync::encode(legacy));
    // This entry lacks members the decoder requires, so the p_2 bucket cannot be decoded.
    m.standard->setData("vezl_watchlist_entries_p_2", R"({"tt9":{"imdbId":"tt9"}})");
    WatchlistRepository repo(*m.standard, m.cloud, m.clock);
    repo.activate("you", false);
    // The first activation of "you" takes over the legacy map.
    EXPECT_EQ(repo.entries(), legacy);
    repo.remove("tt1", std::nullopt);
    // Activating again after the remove must not bring tt1 back, even though the legacy key below
    // is still present.
    repo.activate("you", false);
    EXPECT_TRUE(repo.entries().empty());
    EXPECT_TRUE(m.standard->contains("vezl_watchlist_entries"));

    repo.activate("p_2", false);
    EXPECT_TRUE(repo.entries().empty());
    // The undecodable bytes are kept verbatim under a ".unreadable" key, and the bucket restarts
    // as an empty object.
    EXPECT_EQ(m.standard->data("vezl_watchlist_entries_p_2.unreadable"), QByteArray(R"({"tt9":{"imdbId":"tt9"}})"));
    EXPECT_EQ(m.standard->data("vezl_watchlist_entries_p_2"), QByteArray("{}"));
}

TEST(WatchlistRepository, TwoMachinesKeepTheLaterAddition)
{
    Machine a, b;
    WatchlistRepository onA(*a.standard, a.cloud, a.clock);
    WatchlistRepository onB(*b.standard, b.cloud, b.clock);
    onA.activate("you", true);
    onB.activate("you", true);
    // B adds tt1 at +100 ms; A adds it later at +200 ms and also adds tt2. After A's cloud value
    // reaches B, B must hold both, with A's later addedAt for tt1.
    b.advanceMs(100);
    onB.toggle(title("tt1"));
    a.advanceMs(200);
    onA.toggle(title("tt1"));
    onA.toggle(title("tt2"));
    carry(a.cloud, b.cloud, "kv_vezl_watchlist_you");
    // The external change reaches B asynchronously, so the test spins the event loop until the
    // merge shows up.
    ASSERT_TRUE(waitUntil([&] { return onB.entries().size() == 2; }));
    EXPECT_EQ(onB.entries().at("tt1").addedAt, a.nowMs());
    // The merge result is written locally and to the cloud.
    EXPECT_EQ(ProfileSync::decode<WatchlistEntry>(*b.standard->data("vezl_watchlist_entries_you"))->size(), 2u);
    EXPECT_EQ(ProfileSync::loadCloud<WatchlistEntry>(b.cloud, "kv_vezl_watchlist_you")->size(), 2u);
}
