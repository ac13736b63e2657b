/*
 * Checks how TraktAPI maps each call's HTTP status to success or a TraktError kind, how it reads
 * the Retry-After and page-count headers, and what query strings, headers and bodies it sends.
 * Most tests build a TraktRig, serve a canned answer on one route of its loopback server, run one
 * API coroutine to completion and inspect either the outcome's value or its error. Request records
 * kept by the server let the tests check the wire format. A client with no client id and one
 * pointed at a closed port cover the paths that never reach a server.
 */
#include "app/Data/Trakt/TraktAPI.h"
#include "app/Data/Trakt/TraktDecodeError.h"
#include "app/Data/Trakt/TraktError.h"
#include "app/Data/Trakt/TraktTransportError.h"
#include "tests/app/Data/Trakt/TraktTestKit.h"

#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

using namespace vezl;
using namespace vezl::test;

namespace {

// The token's value is checked word for word in the Authorization header and in the revoke body
// below.
const QString kToken = QStringLiteral("access-SECRET-123");

// One table row: the route answers with `status`, `call` runs against the API, and `kind` empty
// means success is expected; `httpStatus` and `path` are compared only when `kind` is http.
struct StatusCase {
    const char* name;
    std::string route;
    int status;
    std::function<QCoro::Task<>(TraktAPI&)> call;
    // Expected: success, or an error kind with its status and path for http.
    std::optional<TraktError::Kind> kind;
    int httpStatus = 0;
    const char* path = "";
};

// Wraps a call whose task yields a value into one yielding nothing, so calls with different result
// types can share the `call` field of StatusCase.
template <typename T>
std::function<QCoro::Task<>(TraktAPI&)> discard(std::function<QCoro::Task<T>(TraktAPI&)> f)
{
    return [f](TraktAPI& api) -> QCoro::Task<> { co_await f(api); };
}

const std::string kEmptyList = "[]";
const std::string kSyncAnswer = R"({"added":{"movies":1}})";

// Gives each route a body its call can decode, so that a success status tests only the status
// mapping and never fails on decoding.
std::string bodyFor(const std::string& route)
{
    if (route == "/users/me") return R"({"username":"sam"})";
    if (route == "/sync/last_activities") return "{}";
    if (route == "/oauth/device/code")
        return R"({"device_code":"dc","user_code":"UC","verification_url":"https://x","expires_in":600,"interval":5})";
    if (route == "/oauth/token") return tokenJson("a", "r", 100, 1);
    // `rfind(prefix, 0) == 0` is a prefix test; the remove route is excluded so it falls through
    // to the sync answer.
    if (route.rfind("/sync/history", 0) == 0 && route != "/sync/history/remove") return "[]";
    if (route == "/sync/watchlist" || route == "/sync/playback") return kEmptyList;
    return kSyncAnswer;
}

} // namespace

// Calls differ in which statuses count as what: 404 on a playback delete and 409 on a scrobble are
// successes, a device poll's 401 or 201 is http, and a refresh treats 400 and 401 as unauthorized
// but 429 as plain http.
TEST(TraktAPI, StatusTablesOfEachCall)
{
    using K = TraktError::Kind;
    auto me = discard<TraktUser>([](TraktAPI& a) { return a.me(kToken); });
    auto removePlayback = [](TraktAPI& a) -> QCoro::Task<> { co_await a.removePlayback(77, kToken); };
    auto scrobble = discard<QByteArray>(
        [](TraktAPI& a) { return a.scrobble(TraktAPI::ScrobbleAction::pause, TraktScrobbleBody{}, kToken); });
    auto poll = discard<TraktDevicePoll>([](TraktAPI& a) { return a.pollDeviceToken(QStringLiteral("dc")); });
    auto refresh = discard<TraktTokenResponse>([](TraktAPI& a) { return a.refresh(QStringLiteral("r")); });
    auto deviceCode = discard<TraktDeviceCode>([](TraktAPI& a) { return a.deviceCode(); });
    auto addHistory = discard<TraktSyncResponse>([](TraktAPI& a) { return a.addHistory({}, kToken); });
    auto removeWatchlist = discard<TraktSyncResponse>([](TraktAPI& a) { return a.removeWatchlist({}, kToken); });

    // An http error's path drops the trailing id or action, as in /sync/playback for
    // /sync/playback/77 and /scrobble for /scrobble/pause.
    const std::vector<StatusCase> cases = {
        {"me 200", "/users/me", 200, me, std::nullopt},
        {"me 401", "/users/me", 401, me, K::unauthorized},
        {"me 403", "/users/me", 403, me, K::unauthorized},
        {"me 429", "/users/me", 429, me, K::rateLimited},
        {"me 500", "/users/me", 500, me, K::http, 500, "/users/me"},
        {"removePlayback 404 succeeds", "/sync/playback/77", 404, removePlayback, std::nullopt},
        {"removePlayback 500", "/sync/playback/77", 500, removePlayback, K::http, 500, "/sync/playback"},
        {"scrobble 409 succeeds", "/scrobble/pause", 409, scrobble, std::nullopt},
        {"scrobble 400", "/scrobble/pause", 400, scrobble, K::http, 400, "/scrobble"},
        {"poll 401 is http", "/oauth/device/token", 401, poll, K::http, 401, "/oauth/device/token"},
        {"poll 201 is http", "/oauth/device/token", 201, poll, K::http, 201, "/oauth/device/token"},
        {"refresh 429 is http", "/oauth/token", 429, refresh, K::http, 429, "/oauth/token"},
        {"refresh 400", "/oauth/token", 400, refresh, K::unauthorized},
        {"refresh 401", "/oauth/token", 401, refresh, K::unauthorized},
        {"refresh 201 is http", "/oauth/token", 201, refresh, K::http, 201, "/oauth/token"},
        {"deviceCode 403", "/oauth/device/code", 403, deviceCode, K::unauthorized},
        {"deviceCode 429", "/oauth/device/code", 429, deviceCode, K::rateLimited},
        {"addHistory 502", "/sync/history", 502, addHistory, K::http, 502, "/sync/history"},
        {"removeWatchlist 418", "/sync/watchlist/remove", 418, removeWatchlist, K::http, 418, "/sync/watchlist/remove"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig per row, so no route or recorded request carries over from the row before.
        TraktRig rig;
        rig.server.serve(c.route, jsonAnswer(bodyFor(c.route), c.status));
        const auto outcome = run(c.call(*rig.api));
        if (!c.kind) {
            EXPECT_FALSE(outcome->error);
            continue;
        }
        const auto* error = outcome->errorAs<TraktError>();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), *c.kind);
        if (*c.kind == K::http) {
            EXPECT_EQ(error->status(), c.httpStatus);
            EXPECT_EQ(error->path(), QString::fromLatin1(c.path));
        }
    }
}

// Device polls report these statuses as outcomes in the value, never as errors.
TEST(TraktAPI, DevicePollOutcomes)
{
    using O = TraktDevicePoll::Outcome;
    const std::vector<std::pair<int, O>> cases = {{200, O::authorized},  {400, O::pending}, {404, O::invalidCode},
                                                  {409, O::invalidCode}, {410, O::expired}, {418, O::denied},
                                                  {429, O::slowDown}};
    for (const auto& [status, expected] : cases) {
        SCOPED_TRACE(status);
        TraktRig rig;
        // Every status gets the same token body, so holding tokens only on authorized shows they
        // depend on the status alone.
        rig.server.serve("/oauth/device/token", jsonAnswer(tokenJson("acc", "ref", 7200, 1000), status));
        const auto outcome = run(rig.api->pollDeviceToken(QStringLiteral("dev-code")));
        ASSERT_TRUE(outcome->value);
        EXPECT_EQ(outcome->value->outcome, expected);
        EXPECT_EQ(outcome->value->tokens.has_value(), expected == O::authorized);
    }
}

// Retry-After falls back to 1 when it is missing, empty, a date, padded with spaces or not finite,
// including 1e999, which overflows; plain numbers, exponents, zero and negatives pass through.
// Page counts fall back to 1 when missing, unparsable, padded or overflowing, and allow one
// leading sign.
TEST(TraktAPI, RetryAfterAndPageCountParsing)
{
    const std::vector<std::pair<std::optional<QByteArray>, double>> retry = {
        {std::nullopt, 1}, {"", 1},   {"30", 30}, {"2.5", 2.5},
        {"1e1", 10},       {"0", 0},  {"-3", -3}, {"Wed, 21 Oct 2015 07:28:00 GMT", 1},
        {"5 ", 1},         {" 5", 1}, {"inf", 1}, {"nan", 1},
        {"1e999", 1}};
    for (const auto& [text, seconds] : retry) EXPECT_EQ(TraktAPI::retryAfterSeconds(text), seconds) << text->data();

    const std::vector<std::pair<std::optional<QByteArray>, std::int64_t>> pages = {
        {std::nullopt, 1},          {"", 1}, {"3", 3}, {"+3", 3}, {"-2", -2}, {"x", 1}, {"3 ", 1}, {"++3", 1},
        {"99999999999999999999", 1}};
    for (const auto& [text, count] : pages) EXPECT_EQ(TraktAPI::pageCount(text), count);
}

// A 429 carries the parsed Retry-After, here 2.5 seconds, on the rateLimited error.
TEST(TraktAPI, RateLimitCarriesRetryAfter)
{
    TraktRig rig;
    rig.server.serve("/sync/last_activities", jsonAnswer("{}", 429).header("Retry-After", "2.5"));
    const auto outcome = run(rig.api->lastActivities(kToken));
    const auto* error = outcome->errorAs<TraktError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), TraktError::Kind::rateLimited);
    EXPECT_EQ(error->retryAfter(), 2.5);
}

// With a page count of 3, page 2 has more and page 3 does not; the query lists page, then limit,
// then start_at, which for 2000 ms is 1970-01-01T00:00:02.000Z.
TEST(TraktAPI, HistoryPagingAndQueries)
{
    TraktRig rig;
    rig.server.serve("/sync/history", jsonAnswer("[]").header("X-Pagination-Page-Count", "3"));
    EXPECT_TRUE(run(rig.api->history(kToken, std::nullopt, 2, 100))->value->hasMore);
    EXPECT_FALSE(run(rig.api->history(kToken, traktTimeFromMs(2000), 3, 100))->value->hasMore);
    const auto requests = rig.server.requests("/sync/history");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].query, "page=2&limit=100");
    EXPECT_EQ(requests[1].query, "page=3&limit=100&start_at=1970-01-01T00:00:02.000Z");

    // An unparsable or missing page count reads as 1, so page 1 reports nothing more.
    rig.server.serve("/sync/history", jsonAnswer("[]").header("X-Pagination-Page-Count", "many"));
    EXPECT_FALSE(run(rig.api->history(kToken, std::nullopt, 1, 100))->value->hasMore);
    rig.server.serve("/sync/history", jsonAnswer("[]"));
    EXPECT_FALSE(run(rig.api->history(kToken, std::nullopt, 1, 100))->value->hasMore);

    // Only playback adds extended=full; watchlist and me send an empty query.
    rig.server.serve("/sync/playback", jsonAnswer("[]"));
    rig.server.serve("/sync/watchlist", jsonAnswer("[]"));
    rig.server.serve("/users/me", jsonAnswer(R"({"username":"sam"})"));
    run(rig.api->playback(kToken));
    run(rig.api->watchlist(kToken));
    run(rig.api->me(kToken));
    EXPECT_EQ(rig.server.requests("/sync/playback")[0].query, "extended=full");
    EXPECT_EQ(rig.server.requests("/sync/watchlist")[0].query, "");
    EXPECT_EQ(rig.server.requests("/users/me")[0].query, "");
}

// An authorized GET carries the JSON content type, API version 2, the client id and a bearer
// token, with an empty body; the device-code POST sends no Authorization and only the client id in
// its body.
TEST(TraktAPI, HeadersAndBodies)
{
    TraktRig rig;
    rig.server.serve("/users/me", jsonAnswer(R"({"username":"sam"})"));
    rig.server.serve("/oauth/device/code", jsonAnswer(bodyFor("/oauth/device/code")));
    run(rig.api->me(kToken));
    run(rig.api->deviceCode());

    const auto get = rig.server.requests("/users/me").at(0);
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.header("Content-Type"), "application/json");
    EXPECT_EQ(get.header("trakt-api-version"), "2");
    EXPECT_EQ(get.header("trakt-api-key"), TraktRig::clientId);
    EXPECT_EQ(get.header("Authorization"), "Bearer access-SECRET-123");
    EXPECT_TRUE(get.body.empty());

    const auto post = rig.server.requests("/oauth/device/code").at(0);
    EXPECT_FALSE(post.header("Authorization"));
    EXPECT_EQ(nlohmann::json::parse(post.body), nlohmann::json({{"client_id", TraktRig::clientId}}));
}

// With an empty client id, `me` fails with emptyClientId, revoke still reports success, and no
// request reaches the server.
TEST(TraktAPI, UnconfiguredClientSendsNothing)
{
    TraktRig rig(QString{});
    EXPECT_FALSE(rig.api->isConfigured());
    const auto outcome = run(rig.api->me(kToken));
    const auto* error = outcome->errorAs<TraktError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), TraktError::Kind::emptyClientId);
    EXPECT_TRUE(run(rig.api->revoke(kToken))->value);
    EXPECT_TRUE(rig.server.requests().empty());
}

// Revoke reports success even on a 500 and sends both the token and the client secret.
TEST(TraktAPI, RevokeNeverFailsAndTransportErrorsPassThrough)
{
    TraktRig rig;
    rig.server.serve("/oauth/revoke", jsonAnswer("{}", 500));
    EXPECT_TRUE(run(rig.api->revoke(kToken))->value);
    const auto body = nlohmann::json::parse(rig.server.requests("/oauth/revoke").at(0).body);
    EXPECT_EQ(body["token"], "access-SECRET-123");
    EXPECT_EQ(body["client_secret"], TraktRig::clientSecret);

    TraktAPI::Environment environment;
    // Nothing listens on this port, so a connection fails: revoke still succeeds, while `me`
    // yields a transport error rather than a TraktError.
    environment.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
    TraktAPI closed(QStringLiteral("id"), QStringLiteral("secret"), environment);
    EXPECT_TRUE(run(closed.revoke(kToken))->value);
    EXPECT_TRUE(run(closed.me(kToken))->errorAs<TraktTransportError>());
}

// Both a JSON object without a username and text that is not JSON give a decode error.
TEST(TraktAPI, UndecodableAnswerIsADecodeError)
{
    TraktRig rig;
    rig.server.serve("/users/me", jsonAnswer(R"({"name":"no username"})"));
    EXPECT_TRUE(run(rig.api->me(kToken))->errorAs<TraktDecodeError>());
    rig.server.serve("/users/me", jsonAnswer("not json"));
    EXPECT_TRUE(run(rig.api->me(kToken))->errorAs<TraktDecodeError>());
}
