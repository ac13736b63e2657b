/*
 * Checks AppConfig::compute against INI texts parsed by ConfigReader::fromText. The texts cover
 * trimming, trailing-slash removal on addresses, empty defaults, the Torrentio fallback, the rules
 * for the catalogue proxy and how the version enters the user agent. Most tests are table-driven,
 * and each row names its INI text on failure. The last test checks that the process-wide values
 * are returned as one shared object.
 */
#include "app/App/AppConfig.h"

#include <gtest/gtest.h>

using vezl::AppConfig;

namespace {
// Builds Values straight from literal INI text, so no file is read.
AppConfig::Values from(const char* ini) { return AppConfig::compute(plat::ConfigReader::fromText(ini)); }
} // namespace

TEST(AppConfig, PlainValuesAreTrimmedAndAddressesLoseTrailingSlashes)
{
    // The "\r\n" ending is trimmed as white space, so TRAKT_CLIENT_ID gives "id". Keys and
    // segments are only trimmed, while addresses also lose every trailing slash.
    const auto v = from("TMDB_TOKEN=  tok \t\n"
                        "HLS_WORKER_URL= https://worker.example/// \n"
                        "TESK_BASE_URL=https://tesk.example/api/\n"
                        "SUBDL_API_KEY=\xC2\xA0sub\xE2\x80\x83\n" // no-break and em spaces count as white space
                        "WYZIE_API_KEY=wy/\n"
                        "TRAKT_CLIENT_ID=id\r\n"
                        "TRAKT_CLIENT_SECRET=secret\n"
                        "DEBRID_MIGRATION_RD_SEGMENT= /rd/ \n"
                        "DEBRID_MIGRATION_RD_CHECK_URL=https://rd.example/check/\n"
                        "DEBRID_MIGRATION_TB_SEGMENT=tb\n"
                        "DEBRID_MIGRATION_TB_CHECK_URL=///\n");
    EXPECT_EQ(v.tmdbToken, "tok");
    EXPECT_EQ(v.hlsWorkerURL, "https://worker.example");
    // Only trailing slashes go, so the inner path survives and "/api/" becomes "/api".
    EXPECT_EQ(v.teskBaseURL, "https://tesk.example/api");
    EXPECT_EQ(v.subdlApiKey, "sub");
    EXPECT_EQ(v.wyzieApiKey, "wy/"); // keys keep their slashes
    EXPECT_EQ(v.traktClientId, "id");
    EXPECT_EQ(v.traktClientSecret, "secret");
    // Segments are trimmed but keep their slashes at both ends.
    EXPECT_EQ(v.debridMigrationRdSegment, "/rd/");
    EXPECT_EQ(v.debridMigrationRdCheckURL, "https://rd.example/check");
    EXPECT_EQ(v.debridMigrationTbSegment, "tb");
    EXPECT_EQ(v.debridMigrationTbCheckURL, ""); // only slashes: empty
}

TEST(AppConfig, MissingKeysGiveEmptyTextsAndTheAddonFallback)
{
    // With an empty text every value is empty except Torrentio, which takes its default.
    const auto v = from("");
    for (const QString* s :
         {&v.tmdbToken, &v.hlsWorkerURL, &v.teskBaseURL, &v.subdlApiKey, &v.wyzieApiKey, &v.traktClientId,
          &v.traktClientSecret, &v.debridMigrationRdSegment, &v.debridMigrationRdCheckURL, &v.debridMigrationTbSegment,
          &v.debridMigrationTbCheckURL, &v.tmdbProxyBaseURL})
        EXPECT_TRUE(s->isEmpty());
    EXPECT_EQ(v.torrentioBaseURL, AppConfig::kDefaultTorrentioBaseURL);
}

TEST(AppConfig, TorrentioFallsBackWhenTheProcessedValueIsEmpty)
{
    const struct {
        const char* ini;
        QString expected;
    } table[] = {
        {"TORRENTIO_BASE_URL=/\n", AppConfig::kDefaultTorrentioBaseURL},
        {"TORRENTIO_BASE_URL=   \n", AppConfig::kDefaultTorrentioBaseURL},
        {"TORRENTIO_BASE_URL=\n", AppConfig::kDefaultTorrentioBaseURL},
        {"TORRENTIO_BASE_URL= https://mine.example/ \n", "https://mine.example"},
    };
    // The streamed INI text names the failing row.
    for (const auto& row : table) EXPECT_EQ(from(row.ini).torrentioBaseURL, row.expected) << row.ini;
}

TEST(AppConfig, TheCatalogueProxyFollowsItsThreeRules)
{
    // Three rules apply. A non-empty proxy, after trimming and slash removal, wins. Otherwise,
    // when the token is blank and the worker address is non-empty, the result is the worker plus
    // "/tmdb/3". Otherwise it is empty. So a proxy of "/" falls through to the worker, and a
    // worker of "//" gives nothing.
    const struct {
        const char* ini;
        const char* expected;
    } table[] = {
        {"TMDB_PROXY_BASE_URL= https://proxy.example/3/ \nTMDB_TOKEN=t\nHLS_WORKER_URL=https://w\n",
         "https://proxy.example/3"},
        {"HLS_WORKER_URL=https://worker.example/\n", "https://worker.example/tmdb/3"},
        {"TMDB_TOKEN=  \nHLS_WORKER_URL=https://worker.example\n", "https://worker.example/tmdb/3"},
        {"TMDB_PROXY_BASE_URL=/\nHLS_WORKER_URL=https://w/\n", "https://w/tmdb/3"},
        {"TMDB_TOKEN=t\nHLS_WORKER_URL=https://worker.example\n", ""},
        {"TMDB_TOKEN=\nHLS_WORKER_URL=//\n", ""},
        {"", ""},
    };
    for (const auto& row : table) EXPECT_EQ(from(row.ini).tmdbProxyBaseURL, row.expected) << row.ini;
}

TEST(AppConfig, TheVersionIsTakenAsStoredIntoTheUserAgent)
{
    // The version is not trimmed: " 2.1 " leaves two spaces before "Linux". A missing key gives
    // "0", while an empty value gives "".
    const struct {
        const char* ini;
        const char* version;
        const char* userAgent;
    } table[] = {
        {"CFBundleShortVersionString=2.1\n", "2.1", "vezl-tv/2.1 Linux"},
        {"CFBundleShortVersionString= 2.1 \n", " 2.1 ", "vezl-tv/ 2.1  Linux"},
        {"CFBundleShortVersionString=\n", "", "vezl-tv/ Linux"},
        {"", "0", "vezl-tv/0 Linux"},
    };
    for (const auto& row : table) {
        const auto v = from(row.ini);
        EXPECT_EQ(v.appVersion, row.version) << row.ini;
        EXPECT_EQ(v.userAgent, row.userAgent) << row.ini;
    }
}

TEST(AppConfig, TheProcessValuesAreComputedOnceAndShared)
{
    // Comparing addresses shows that each call returns the same stored object.
    const QString* first = &AppConfig::userAgent();
    EXPECT_EQ(first, &AppConfig::userAgent());
    EXPECT_TRUE(AppConfig::userAgent().startsWith("vezl-tv/"));
    EXPECT_TRUE(AppConfig::userAgent().endsWith(" Linux"));
    EXPECT_FALSE(AppConfig::torrentioBaseURL().isEmpty());
}
