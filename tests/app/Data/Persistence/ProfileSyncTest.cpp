/*
 * Tests ProfileSync's free functions on WatchlistEntry maps: writeCloud's cap at the newest 300
 * entries, merge's rule that a cloud entry wins only when strictly newer, loadCloud's
 * all-or-nothing decoding, and deleteProfileCloud's removal of a profile's three buckets. The
 * timestamp comes from a function the caller passes (addedAt here), so the same code can order any
 * entry type. Each case uses a fresh MemoryCloudStore and counts its synchronisations.
 */
#include "app/Data/Persistence/ProfileSync.h"
#include "app/Domain/WatchlistEntry.h"
#include "platform/Storage/MemoryCloudStore.h"
#include "tests/app/Data/Persistence/StoreFixture.h"

#include <gtest/gtest.h>

using namespace vezl;
using vezl::test::bytesOf;
using vezl::test::jsonOf;

namespace {

// Builds a movie entry whose only varying fields are the id and addedAt.
WatchlistEntry entry(const QString& id, std::int64_t addedAt)
{
    WatchlistEntry e;
    e.imdbId = id;
    e.type = QStringLiteral("movie");
    e.addedAt = addedAt;
    return e;
}

// Passed to ProfileSync as the function that gives each entry's timestamp.
std::int64_t addedAt(const WatchlistEntry& e) { return e.addedAt; }

// Ids are "tt" plus the index padded to seven digits (i = 5 gives "tt0000005"), stamped firstStamp
// + i, so tt0000000 is always the oldest and the highest index the newest.
ProfileSync::Map<WatchlistEntry> mapOf(int count, std::int64_t firstStamp)
{
    ProfileSync::Map<WatchlistEntry> map;
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("tt%1").arg(i, 7, 10, QChar(u'0'));
        map.emplace(id, entry(id, firstStamp + i));
    }
    return map;
}

} // namespace

// writeCloud keeps only the newest 300 entries by timestamp, always writes the key, synchronises
// once, and leaves the caller's map unchanged.
TEST(ProfileSync, WriteCloudCapsAtTheNewest300AndLeavesTheCallersMapWhole)
{
    struct Case {
        int count;
        std::size_t written;
        bool oldestKept;
    };
    // 0 writes an empty object; 300 fits exactly; 301 drops only tt0000000; 450 drops the 150
    // oldest.
    const Case cases[] = {{0, 0, true}, {300, 300, true}, {301, 300, false}, {450, 300, false}};
    for (const auto& c : cases) {
        plat::MemoryCloudStore cloud;
        const auto map = mapOf(c.count, 1000);
        ProfileSync::writeCloud(cloud, map, QStringLiteral("kv_test"), addedAt);
        // Even an empty map writes the key.
        ASSERT_TRUE(cloud.data(QStringLiteral("kv_test"))) << c.count;
        const auto json = jsonOf(*cloud.data(QStringLiteral("kv_test")));
        EXPECT_TRUE(json.is_object());
        EXPECT_EQ(json.size(), c.written) << c.count;
        EXPECT_EQ(cloud.synchronizeCount(), 1);
        // The cap applies to what is written, not to the map passed in.
        EXPECT_EQ(map.size(), std::size_t(c.count));
        if (c.count > 0) {
            EXPECT_EQ(json.contains("tt0000000"), c.oldestKept) << c.count;
            // The newest entry always survives.
            EXPECT_TRUE(json.contains(QStringLiteral("tt%1").arg(c.count - 1, 7, 10, QChar(u'0')).toStdString()));
        }
    }
}

// merge takes the union of both maps; on a shared key the cloud entry replaces the local one only
// if its timestamp is strictly greater.
TEST(ProfileSync, MergeKeepsLocalUnlessTheCloudIsStrictlyNewerAndRemovesNothing)
{
    struct Case {
        const char* what;
        std::int64_t local;
        std::int64_t cloud;
        bool cloudWins;
    };
    const Case cases[] = {
        {"equal times keep the local entry", 5000, 5000, false},
        {"a cloud entry 1 ms newer wins", 5000, 5001, true},
        {"an older cloud entry loses", 5000, 4999, false},
        {"negative times compare as signed", -5, -7, false},
    };
    for (const auto& c : cases) {
        auto fromCloud = entry("a", c.cloud);
        fromCloud.title = QStringLiteral("cloud copy");
        // Each side holds one key the other lacks, and both keys must survive the merge.
        ProfileSync::Map<WatchlistEntry> local{{"a", entry("a", c.local)}, {"only-local", entry("only-local", 1)}};
        ProfileSync::Map<WatchlistEntry> cloud{{"a", fromCloud}, {"only-cloud", entry("only-cloud", 2)}};
        const auto merged = ProfileSync::merge(local, cloud, addedAt);
        ASSERT_EQ(merged.size(), 3u) << c.what;
        // Only the cloud copy has a title, so its presence shows which side won.
        EXPECT_EQ(merged.at("a").title.has_value(), c.cloudWins) << c.what;
        EXPECT_TRUE(merged.count("only-local")) << c.what;
        EXPECT_TRUE(merged.count("only-cloud")) << c.what;
    }
    const auto local = mapOf(3, 10);
    // Merging with an empty map on either side returns the other map unchanged.
    EXPECT_EQ(ProfileSync::merge(local, {}, addedAt), local);
    EXPECT_EQ(ProfileSync::merge({}, local, addedAt), local);
}

// loadCloud returns nullopt for a missing key or for any malformed map, and never rewrites the
// stored bytes.
TEST(ProfileSync, LoadCloudIsAllOrNothingAndLeavesBadBytesAlone)
{
    plat::MemoryCloudStore cloud;
    EXPECT_FALSE(ProfileSync::loadCloud<WatchlistEntry>(cloud, QStringLiteral("kv_missing")));

    nlohmann::json good = nlohmann::json::object();
    good["tt1"] = nlohmann::json::parse(R"({"imdbId":"tt1","type":"movie","addedAt":7})");
    cloud.setData(QStringLiteral("kv_good"), bytesOf(good));
    const auto loaded = ProfileSync::loadCloud<WatchlistEntry>(cloud, QStringLiteral("kv_good"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->at("tt1").addedAt, 7);

    // One entry missing addedAt fails the whole map, as do a fractional addedAt, a top-level
    // array, truncated JSON and empty bytes.
    const QByteArray malformed[] = {
        R"({"tt1":{"imdbId":"tt1","type":"movie","addedAt":7},"tt2":{"imdbId":"tt2","type":"movie"}})",
        R"({"tt1":{"imdbId":"tt1","type":"movie","addedAt":7.5}})",
        R"([1,2])",
        R"({"tt1":)",
        "",
    };
    for (const auto& bytes : malformed) {
        cloud.setData(QStringLiteral("kv_bad"), bytes);
        EXPECT_FALSE(ProfileSync::loadCloud<WatchlistEntry>(cloud, QStringLiteral("kv_bad"))) << bytes.constData();
        // The bad bytes stay in the cloud as they were.
        EXPECT_EQ(cloud.data(QStringLiteral("kv_bad")), bytes);
    }
}

// deleteProfileCloud removes the progress, watchlist and Trakt keys for one profile id and
// synchronises once per call.
TEST(ProfileSync, DeleteProfileCloudRemovesTheThreeBucketsAndSynchronisesOnce)
{
    plat::MemoryCloudStore cloud;
    // p_2's progress bucket checks that other profiles' keys are not touched.
    for (const char* key :
         {"kv_vezl_progress_p_1", "kv_vezl_watchlist_p_1", "kv_vezl_trakt_p_1", "kv_vezl_progress_p_2"}) {
        cloud.setData(QString::fromLatin1(key), "{}");
    }
    ProfileSync::deleteProfileCloud(cloud, QStringLiteral("p_1"));
    EXPECT_EQ(cloud.keys(), QStringList{QStringLiteral("kv_vezl_progress_p_2")});
    EXPECT_EQ(cloud.synchronizeCount(), 1);

    // Never-written buckets are removed all the same.
    ProfileSync::deleteProfileCloud(cloud, QStringLiteral("p_9"));
    // A profile with no buckets still costs one synchronisation.
    EXPECT_EQ(cloud.synchronizeCount(), 2);
}
