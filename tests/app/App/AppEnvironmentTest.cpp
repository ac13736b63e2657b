/*
 * Exercises AppEnvironment built over TestAppParts storage. The tests check the fixed order in
 * which its services are built and how activating a profile moves prefs, Trakt, progress and
 * watchlist to that profile. They also check the record that stands in when the active profile is
 * removed, and which installed addons reach the stream resolver. Each test builds its own parts,
 * so no stored state crosses tests.
 */
#include "tests/app/App/TestAppParts.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using vezl::AppEnvironment;
using vezl::StreamAddon;

TEST(AppEnvironment, BuildsEveryServiceOnceInOrder)
{
    vezl::test::TestAppParts parts;
    AppEnvironment env(parts.storage());
    // The profile store needs progress and watchlist to exist, so it comes right after them.
    EXPECT_EQ(
        env.buildOrder(),
        QStringList({"dubbedWatchlist", "iptv", "liveSession", "liveFavorites", "arabicToons", "trakt", "tmdbClient",
                     "tmdb", "prefs", "progress", "watchlist", "profiles", "streamPrefetcher", "subtitleResolver"}));
}

TEST(AppEnvironment, ActivatingAProfileSwitchesTheStoresAndNotifiesOnlyANewId)
{
    vezl::test::TestAppParts parts;
    AppEnvironment env(parts.storage());
    auto& prefs = env.prefs();
    // Two spies: the prefs one counts changes of the active id, the environment one counts changes
    // of the active record.
    QSignalSpy active(&prefs, &vezl::PrefsStore::activeProfileChanged);
    QSignalSpy record(&env, &AppEnvironment::activeProfileRecordChanged);

    // "kids" and "you" are expected among the profiles the store starts with, since no test here
    // adds them.
    env.activateProfile("kids");
    EXPECT_EQ(prefs.activeProfile(), "kids");
    // Without a client id and secret only the Trakt service's active profile follows.
    EXPECT_FALSE(env.trakt().isConfigured());
    EXPECT_EQ(env.trakt().activeProfileID(), "kids");
    EXPECT_FALSE(env.trakt().auth().state().isLinked());
    // The store keys end in "_" plus the profile id, so each profile reads and writes its own
    // bucket.
    EXPECT_TRUE(env.progress().storeKey().endsWith("_kids"));
    EXPECT_TRUE(env.watchlist().storeKey().endsWith("_kids"));
    EXPECT_EQ(active.count(), 1);
    EXPECT_EQ(record.count(), 1);
    ASSERT_TRUE(env.activeProfileRecord());
    EXPECT_EQ(env.activeProfileRecord()->id, "kids");

    env.activateProfile("kids"); // re-activated, but the id did not change
    // No second signal, and the store key below still ends in "_kids".
    EXPECT_EQ(active.count(), 1);
    EXPECT_TRUE(env.progress().storeKey().endsWith("_kids"));

    // The stores now write to the kids' buckets.
    vezl::WatchlistEntry entry;
    entry.imdbId = "tt42";
    entry.title = QString("T");
    entry.type = "movie";
    // Toggling an entry that is not yet listed adds it, giving the one entry counted below.
    env.watchlist().toggle(entry);
    env.activateProfile("you");
    // The "you" bucket is empty, and switching back finds the entry, so the write landed under the
    // kids' key and was not merely kept in memory.
    EXPECT_TRUE(env.watchlist().entries().empty());
    env.activateProfile("kids");
    EXPECT_EQ(env.watchlist().entries().size(), 1u);
}

TEST(AppEnvironment, TheActiveRecordFallsBackToTheFirstProfile)
{
    vezl::test::TestAppParts parts;
    AppEnvironment env(parts.storage());
    env.activateProfile("kids");
    // Removing the profile that is active leaves the active id pointing at nothing.
    env.profiles().remove("kids");
    ASSERT_TRUE(env.activeProfileRecord());
    EXPECT_EQ(env.activeProfileRecord()->id, env.profiles().profiles().front().id);
    // The same fallback is seen through the Qt property, read as a ProfileBadge.
    EXPECT_EQ(env.property("activeProfileRecord").value<vezl::ProfileBadge>().id, env.profiles().profiles().front().id);
}

TEST(AppEnvironment, OffersTheResolverOnlyEnabledStremioAddonsInStoredOrder)
{
    vezl::test::TestAppParts parts;
    AppEnvironment env(parts.storage());
    // The id doubles as the name and as the host of the manifest address.
    auto addon = [](const char* id, StreamAddon::Kind kind, bool enabled) {
        StreamAddon a;
        a.id = id;
        a.name = id;
        a.url = QString("https://%1.example/manifest.json").arg(id);
        a.kind = kind;
        a.enabled = enabled;
        return a;
    };
    // Stored order b, off, list, a: "off" is disabled and "list" is an m3u addon, so only b and a
    // remain, kept in stored order rather than sorted.
    env.prefs().setInstalledAddons(
        {addon("b", StreamAddon::Kind::stremio, true), addon("off", StreamAddon::Kind::stremio, false),
         addon("list", StreamAddon::Kind::m3u, true), addon("a", StreamAddon::Kind::stremio, true)});
    QStringList ids;
    for (const auto& a : env.streamAddons()) ids << a.id;
    EXPECT_EQ(ids, QStringList({"b", "a"}));

    env.prefs().setAddonEnabled("b", false); // read afresh every time
    ids.clear();
    for (const auto& a : env.streamAddons()) ids << a.id;
    // Disabling b drops it on the next call without rebuilding the environment.
    EXPECT_EQ(ids, QStringList({"a"}));
}
