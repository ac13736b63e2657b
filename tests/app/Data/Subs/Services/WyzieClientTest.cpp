/*
 * Checks WyzieClient's search against a local TLS server. It asks by TMDB id, then by IMDb id if
 * no usable file came back, and builds its query from language, key, season and episode. It ends
 * empty on failures or missing input. The fixture's client() builds a client with the chosen key,
 * with its origin pointing at the server.
 */
#include "app/Data/Subs/WyzieClient.h"
#include "tests/app/Data/Subs/QtPrinters.h"
#include "tests/app/Data/Subs/Services/ServiceTestKit.h"

#include <gtest/gtest.h>

using namespace vezl;
using namespace vezl::test;
using namespace Qt::StringLiterals;

namespace {

struct WyzieFixture : ::testing::Test {
    TestHttpServer server{tlsServer()};

    WyzieClient client(QString key = u"wk"_s)
    {
        WyzieClient::Environment env;
        env.origin = qs(server.origin());
        env.appVersion = u"1.4"_s;
        env.http = trustingOptions(server);
        return WyzieClient(key, env);
    }
};

TEST_F(WyzieFixture, AsksByTmdbIdThenByImdbIdUntilAFileComes)
{
    server.handle("/search", [](const HttpRequestRecord& r) {
        // The id=603 query gets only rows without a usable url, so the client must go on to ask by
        // tt1.
        if (r.query.rfind("id=603&", 0) == 0) return HttpAnswer::bytes(R"([{"display":"no url"},{"url":""}])");
        // The second answer holds a non-string format, read as no format, and a row without a url,
        // which is dropped.
        return HttpAnswer::bytes(R"([{"url":"https://f/1.srt","format":7,"display":"Film SDH"},{"media":"m"}])");
    });
    const auto rows = await(client().search({603, u"tt1"_s, u"tv"_s, u"AR-eg"_s, 1, 2}));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].url, u"https://f/1.srt"_s);
    EXPECT_FALSE(rows[0].format);
    const auto requests = server.requests("/search");
    ASSERT_EQ(requests.size(), 2u);
    // AR-eg is sent as ar: the part before the dash, lower-cased.
    EXPECT_EQ(requests[0].query, "id=603&language=ar&key=wk&season=1&episode=2");
    EXPECT_EQ(requests[1].query, "id=tt1&language=ar&key=wk&season=1&episode=2");
    // The User-Agent is vezl-tv v followed by appVersion.
    EXPECT_EQ(requests[0].header("User-Agent").value_or(""), "vezl-tv v1.4");
}

TEST_F(WyzieFixture, FailuresMoveOnAndEndEmpty)
{
    server.enqueue("/search", HttpAnswer::status(500));
    // A 500 moves on to the next query, and an object where a list is expected yields nothing.
    server.enqueue("/search", HttpAnswer::bytes(R"({"url":"https://f/x"})"));
    EXPECT_TRUE(await(client().search({603, u"tt1"_s, u"movie"_s, u"en-US"_s, 1, 2})).isEmpty());
    const auto requests = server.requests("/search");
    ASSERT_EQ(requests.size(), 2u);
    // This movie query carries no season or episode, and en-US is sent as en.
    EXPECT_EQ(requests[0].query, "id=603&language=en&key=wk");
    server.clearRequests();
    server.enqueue("/search", HttpAnswer::status(500));
    // Without an IMDb id there is no second query, so a failure ends the search.
    EXPECT_TRUE(await(client().search({603, std::nullopt, u"movie"_s, u"en"_s, {}, {}})).isEmpty());
    // With no ids, or with an empty key, nothing is sent at all, so the total stays at one
    // request.
    EXPECT_TRUE(await(client().search({std::nullopt, u""_s, u"movie"_s, u"en"_s, {}, {}})).isEmpty());
    EXPECT_TRUE(await(client(QString()).search({603, u"tt1"_s, u"movie"_s, u"en"_s, {}, {}})).isEmpty());
    EXPECT_EQ(server.requests().size(), 1u);
}

} // namespace
