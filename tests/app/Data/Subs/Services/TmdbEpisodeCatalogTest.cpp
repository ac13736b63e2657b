/*
 * Checks that TmdbEpisodeCatalog passes episode IMDb ids and names through from a TmdbRepository,
 * over a TmdbClient pointed at a local TLS server. It also checks that a cancelled token yields
 * empty results. The client, repository and catalog are built in that order, each taking the one
 * before it.
 */
#include "app/Data/Subs/TmdbEpisodeCatalog.h"
#include "app/Data/Tmdb/TmdbClient.h"
#include "app/Data/Tmdb/TmdbRepository.h"
#include "tests/app/Data/Subs/QtPrinters.h"
#include "tests/app/Data/Subs/Services/ServiceTestKit.h"

#include <gtest/gtest.h>

using namespace vezl;
using namespace vezl::test;
using namespace Qt::StringLiterals;

namespace {

TEST(TmdbEpisodeCatalog, PassesAnswersOnAndAnswersACancelledLookUpWithNothing)
{
    TestHttpServer server(tlsServer());
    // The external_ids route and the embedded external_ids in the episode answer carry the same
    // id, so either route satisfies the first check.
    server.handle("/3/tv/1399/season/1/episode/3/external_ids",
                  [](const HttpRequestRecord&) { return HttpAnswer::bytes(R"({"imdb_id":"tt1480055"})"); });
    server.handle("/3/tv/1399/season/1/episode/3", [](const HttpRequestRecord&) {
        return HttpAnswer::bytes(R"({"name":"The Show Returns","external_ids":{"imdb_id":"tt1480055"}})");
    });
    TmdbClient::Environment env;
    env.apiBaseUrl = qs(server.url("/3"));
    env.http = trustingOptions(server);
    // Caching is off, so every look-up reaches the server.
    env.http.cachePolicy = plat::HttpClient::CachePolicy::none;
    TmdbClient client(u"token"_s, QString(), u"ar"_s, env);
    TmdbRepository repository(client);
    TmdbEpisodeCatalog catalog(repository);
    EXPECT_EQ(await(catalog.episodeImdbId(1399, 1, 3, {})), u"tt1480055"_s);
    EXPECT_EQ(await(catalog.episodeName(1399, 1, 3, {})), u"The Show Returns"_s);
    // The token is cancelled before the calls are made, and both look-ups must then answer with
    // nothing.
    plat::CancelToken cancelled;
    cancelled.cancel();
    EXPECT_FALSE(await(catalog.episodeName(1399, 1, 4, cancelled)));
    EXPECT_FALSE(await(catalog.episodeImdbId(1399, 1, 4, cancelled)));
}

} // namespace
