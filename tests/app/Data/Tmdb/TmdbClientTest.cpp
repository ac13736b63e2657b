/*
 * Exercises TmdbClient::get against a local TestHttpServer. It checks how the client builds the
 * address, headers and query; which answers it retries and with what pauses; how transport
 * failures, unusable addresses and cancellation end a call; how optional records treat a null
 * body; and what reaches the log. Each case builds a fresh Harness, whose RecordingScheduler notes
 * every back-off pause and runs it on a fake clock. Harness::run drives a call to its end by
 * advancing that clock, and errorAs rethrows the captured exception to inspect its type.
 */
#include "app/Data/Tmdb/TmdbClient.h"
#include "app/Data/Tmdb/TmdbExternalIds.h"
#include "app/Data/Tmdb/TmdbHttpError.h"
#include "app/Data/Tmdb/TmdbListResponse.h"
#include "app/Data/Tmdb/TmdbSeasonEpisode.h"
#include "app/Data/Tmdb/TmdbTransportError.h"
#include "tests/app/Data/Tmdb/TmdbFixtures.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TestHttpServer.h"

#include "platform/Dispatch/FakeScheduler.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QStringList>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

using namespace vezl;
using namespace std::chrono_literals;
using vezl::test::HttpAnswer;
using vezl::test::HttpGate;
using vezl::test::TestHttpServer;

namespace {

// The token carries a marker substring, so the log test can search for it and the header cases can
// build the expected bearer value from it.
constexpr const char* kToken = "tok-SECRET-4242";

// Result slot of a captured call. done turns true once the task ends, with either value or error
// set.
template <typename T>
struct Outcome {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};

// Awaits the task and stores its value or its exception. Callers hold the returned task in a local
// for the whole wait.
template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    try {
        outcome->value = co_await std::move(task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    // Set after either branch, so a call that throws also ends the wait loops.
    outcome->done = true;
}

// The fake scheduler, noting every pause asked of it.
class RecordingScheduler final : public plat::Scheduler {
public:
    const plat::Clock& clock() const override { return fake.clock(); }

    plat::FakeScheduler fake;
    std::vector<std::chrono::milliseconds> pauses;

protected:
    // Every pause the client asks for passes through here. It is recorded in milliseconds, then
    // handed to the fake scheduler with the same cancel token.
    void add(Duration delay, std::function<void()> work, const plat::CancelToken& token) override
    {
        pauses.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(delay));
        fake.schedule(delay, std::move(work), token);
    }
};

// One server and one recording scheduler per case. Each client made here points at the server's /3
// root with caching off, so every call reaches the server.
struct Harness {
    TestHttpServer server;
    RecordingScheduler scheduler;

    // By default the client uses the test token, no proxy and a ten-second idle time-out. The
    // stall case lowers idle so its first attempt times out quickly.
    std::unique_ptr<TmdbClient> client(QString token = QString::fromLatin1(kToken), QString proxy = {},
                                       std::chrono::milliseconds idle = 10s)
    {
        TmdbClient::Environment environment;
        environment.apiBaseUrl = QString::fromStdString(server.url("/3"));
        environment.http.cachePolicy = plat::HttpClient::CachePolicy::none;
        environment.http.idleTimeout = idle;
        environment.scheduler = &scheduler;
        return std::make_unique<TmdbClient>(std::move(token), std::move(proxy), QStringLiteral("en-US"),
                                            std::move(environment));
    }

    // Runs the call to its end, letting each back-off pause pass on the fake clock.
    template <typename T>
    std::shared_ptr<Outcome<T>> run(QCoro::Task<T> task, std::vector<std::chrono::milliseconds>* pauses = nullptr)
    {
        // Clears old pauses, so the back() read below and the returned list cover only this call.
        scheduler.pauses.clear();
        auto outcome = std::make_shared<Outcome<T>>();
        auto runner = capture(std::move(task), outcome);
        while (!outcome->done) {
            // Waits until the call ends or schedules a pause. If waitUntil gives up, neither
            // happened, and the loop stops so the check below reports the hang.
            if (!vezl::test::waitUntil([&] { return outcome->done || scheduler.fake.pendingCount() > 0; })) break;
            if (outcome->done) break;
            // A pause must not end a moment early: one millisecond short, it is still pending.
            const auto asked = scheduler.pauses.back();
            scheduler.fake.advance(asked - 1ms);
            EXPECT_EQ(scheduler.fake.pendingCount(), 1u);
            // The last millisecond runs the pause's work, which lets the client send its next
            // attempt.
            scheduler.fake.advance(1ms);
        }
        EXPECT_TRUE(outcome->done) << "the call did not finish";
        if (pauses) *pauses = scheduler.pauses;
        return outcome;
    }
};

// Rethrows the stored exception and, when it is an E, copies it into storage so the result
// outlives the catch block. Returns null when there is no error or it has another type.
template <typename E, typename T>
const E* errorAs(const Outcome<T>& outcome, E& storage)
{
    if (!outcome.error) return nullptr;
    try {
        std::rethrow_exception(outcome.error);
    } catch (const E& e) {
        storage = e;
        return &storage;
    } catch (...) {
        return nullptr;
    }
}

} // namespace

// Each case runs one call and checks the single request it produced: path, query, Accept header
// and Authorization header.
TEST(TmdbClient, AddressHeadersAndQuery)
{
    struct Case {
        const char* name;
        bool viaProxy;
        QString token;
        QString path;
        TmdbClient::Language language;
        TmdbClient::Params params;
        std::string expectedPath;
        std::string expectedQuery;
        std::optional<std::string> expectedAuthorization;
    };
    // Expected header for the direct cases. The proxied and tokenless cases must send no
    // Authorization header at all.
    const std::string bearer = std::string("Bearer ") + kToken;
    // Taken together, the cases show the rules: language comes first in the query; params whose
    // value is nullopt are dropped but empty strings are kept; names and values percent-escape +,
    // &, =, spaces and non-ASCII bytes, while / and ? are left as they are.
    const Case cases[] = {
        {"default language, leading slash",
         false,
         kToken,
         "/trending/all/day",
         TmdbClient::Language::byDefault(),
         {},
         "/3/trending/all/day",
         "language=en-US",
         bearer},
        {"no leading slash",
         false,
         kToken,
         "trending/all/day",
         TmdbClient::Language::byDefault(),
         {},
         "/3/trending/all/day",
         "language=en-US",
         bearer},
        {"no language, no params: no query",
         false,
         kToken,
         "/movie/1/external_ids",
         TmdbClient::Language::none(),
         {},
         "/3/movie/1/external_ids",
         "",
         bearer},
        {"empty token: no Authorization",
         false,
         "",
         "/movie/1",
         TmdbClient::Language::none(),
         {},
         "/3/movie/1",
         "",
         std::nullopt},
        {"proxy: never the token",
         true,
         kToken,
         "/movie/1",
         TmdbClient::Language::tag("ar-SA"),
         {},
         "/tmdb/3/movie/1",
         "language=ar-SA",
         std::nullopt},
        {"absent values left out, empty ones sent, language first",
         false,
         kToken,
         "/discover/movie",
         TmdbClient::Language::tag("ar-SA"),
         {{"a_first", QString()}, {"page", QStringLiteral("2")}, {"with_genres", std::nullopt}},
         "/3/discover/movie",
         "language=ar-SA&a_first=&page=2",
         bearer},
        {"+, & and = escaped in values",
         false,
         kToken,
         "/search/multi",
         TmdbClient::Language::none(),
         {{"query", QString::fromUtf8("C++ & Co = 1/2 \xC3\xBC?")}},
         "/3/search/multi",
         "query=C%2B%2B%20%26%20Co%20%3D%201/2%20%C3%BC?",
         bearer},
        {"names escaped too",
         false,
         kToken,
         "/x",
         TmdbClient::Language::none(),
         {{"a=b&c", QStringLiteral("1")}},
         "/3/x",
         "a%3Db%26c=1",
         bearer},
    };
    for (const auto& c : cases) {
        Harness h;
        h.server.serve(c.expectedPath, HttpAnswer::bytes("{}", "application/json"));
        // In the proxy case the client's base becomes /tmdb/3 on the same server, so its served
        // path differs from the direct /3 root.
        const QString proxy = c.viaProxy ? QString::fromStdString(h.server.url("/tmdb/3")) : QString();
        auto client = h.client(c.token, proxy);
        // An empty object decodes as TmdbExternalIds, so each case succeeds or fails on the
        // request alone.
        auto outcome = h.run(client->get<TmdbExternalIds>(c.path, c.params, c.language));
        EXPECT_TRUE(outcome->value.has_value()) << c.name;
        const auto requests = h.server.requests();
        ASSERT_EQ(requests.size(), 1u) << c.name;
        EXPECT_EQ(requests[0].path, c.expectedPath) << c.name;
        EXPECT_EQ(requests[0].query, c.expectedQuery) << c.name;
        EXPECT_EQ(requests[0].header("Accept"), std::optional<std::string>("application/json")) << c.name;
        EXPECT_EQ(requests[0].header("Authorization"), c.expectedAuthorization) << c.name;
    }
}

// Each case queues its answers in order, with 418 as the fallback once they run out, so any extra
// attempt shows up in the request count.
TEST(TmdbClient, AttemptsAndPausesByAnswer)
{
    struct Case {
        const char* name;
        std::vector<HttpAnswer> answers;
        std::size_t requests;
        std::vector<std::chrono::milliseconds> pauses;
        std::optional<int> httpStatus; // the thrown status, or a value when absent and no decode error
        bool decodeError;
    };
    const auto ok = HttpAnswer::bytes(R"({"page":3,"results":[{"id":7}]})", "application/json");
    // Statuses 429 and 500 to 599 are retried, up to three attempts, with pauses that double from
    // 350 to 700 ms. For example, three 503s give requests after 0, 350 and 700 ms, and the third
    // 503 is thrown. Other non-200 statuses fail at once, 201 and 204 included. A body that is not
    // the expected JSON is a decode error, and the queued 200 behind it is never fetched.
    const Case cases[] = {
        {"404", {HttpAnswer::status(404)}, 1, {}, 404, false},
        {"503 every time",
         {HttpAnswer::status(503), HttpAnswer::status(503), HttpAnswer::status(503)},
         3,
         {350ms, 700ms},
         503,
         false},
        {"429 then 200", {HttpAnswer::status(429), ok}, 2, {350ms}, std::nullopt, false},
        {"500, 599, then 200",
         {HttpAnswer::status(500), HttpAnswer::status(599), ok},
         3,
         {350ms, 700ms},
         std::nullopt,
         false},
        {"204 is not 200", {HttpAnswer::status(204)}, 1, {}, 204, false},
        {"201 with a body", {HttpAnswer::bytes("{}").withStatus(201)}, 1, {}, 201, false},
        {"499 is not retried", {HttpAnswer::status(499)}, 1, {}, 499, false},
        {"body that does not decode", {HttpAnswer::bytes("[]", "application/json"), ok}, 1, {}, std::nullopt, true},
        {"body that is not JSON", {HttpAnswer::bytes("<html>", "text/html"), ok}, 1, {}, std::nullopt, true},
    };
    for (const auto& c : cases) {
        Harness h;
        for (const auto& answer : c.answers) h.server.enqueue("/3/trending/all/day", answer);
        h.server.serve("/3/trending/all/day", HttpAnswer::status(418));
        auto client = h.client();
        std::vector<std::chrono::milliseconds> pauses;
        auto outcome = h.run(client->get<TmdbListResponse>("/trending/all/day"), &pauses);
        EXPECT_EQ(h.server.requests().size(), c.requests) << c.name;
        EXPECT_EQ(pauses, c.pauses) << c.name;
        // Placeholder values that errorAs overwrites when the error has the matching type.
        TmdbHttpError httpError(0, {});
        TmdbDecodeError decodeError("");
        if (c.httpStatus) {
            const auto* e = errorAs(*outcome, httpError);
            ASSERT_NE(e, nullptr) << c.name;
            EXPECT_EQ(e->statusCode(), *c.httpStatus) << c.name;
            // The error keeps the path as passed to get, without the /3 prefix.
            EXPECT_EQ(e->path(), "/trending/all/day") << c.name;
        } else if (c.decodeError) {
            EXPECT_NE(errorAs(*outcome, decodeError), nullptr) << c.name;
        } else {
            ASSERT_TRUE(outcome->value.has_value()) << c.name;
            EXPECT_EQ(outcome->value->page, 3) << c.name;
            ASSERT_EQ(outcome->value->results.size(), 1u) << c.name;
        }
    }
}

TEST(TmdbClient, TransportFailures)
{
    // A time-out on the first attempt, then an answer.
    {
        Harness h;
        // This gate is never opened, so the first attempt waits out the 300 ms idle time-out set
        // below. That time-out is treated as transient and retried after one 350 ms pause.
        h.server.enqueue("/3/movie/1", HttpAnswer::bytes("{}").stallBeforeHead(std::make_shared<HttpGate>()));
        h.server.serve("/3/movie/1", HttpAnswer::bytes(R"({"imdb_id":"tt1"})"));
        auto client = h.client(QString::fromLatin1(kToken), {}, 300ms);
        std::vector<std::chrono::milliseconds> pauses;
        auto outcome = h.run(client->get<TmdbExternalIds>("/movie/1", {}, TmdbClient::Language::none()), &pauses);
        ASSERT_TRUE(outcome->value.has_value());
        EXPECT_EQ(outcome->value->imdbId, QStringLiteral("tt1"));
        EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{350ms}));
        EXPECT_EQ(h.server.requests().size(), 2u);
    }
    // A connection cut in the middle of the body, then an answer.
    {
        Harness h;
        // The 4096 spaces of padding make the cut after 100 bytes fall inside the body rather than
        // the head.
        h.server.enqueue("/3/movie/2", HttpAnswer::bytes(std::string(4096, ' ') + "{}").cutAfter(100));
        h.server.serve("/3/movie/2", HttpAnswer::bytes("{}"));
        auto client = h.client();
        auto outcome = h.run(client->get<TmdbExternalIds>("/movie/2"));
        EXPECT_TRUE(outcome->value.has_value());
        EXPECT_EQ(h.server.requests().size(), 2u);
    }
    // Nobody listening: three attempts, then the connection failure.
    {
        // A port with no listener, reached through the proxy setting, so the address is valid but
        // the connection is refused.
        const int port = vezl::test::closedPort();
        Harness h;
        auto client = h.client(QString::fromLatin1(kToken), QStringLiteral("http://127.0.0.1:%1/tmdb/3").arg(port));
        std::vector<std::chrono::milliseconds> pauses;
        auto outcome = h.run(client->get<TmdbExternalIds>("/movie/3"), &pauses);
        TmdbTransportError error(plat::HttpClient::Failure::none, {});
        ASSERT_NE(errorAs(*outcome, error), nullptr);
        EXPECT_EQ(error.failure(), plat::HttpClient::Failure::connection);
        // Connection failures follow the same three-attempt pause series as 5xx answers.
        EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{350ms, 700ms}));
    }
}

// Proxy values that cannot form a usable address fail with no pause scheduled, so they are never
// retried. A file address with no host counts as badUrl, while ftp with a host counts as
// badScheme.
TEST(TmdbClient, AddressesThatCannotBeUsedAreRefusedAtOnce)
{
    struct Case {
        const char* proxy;
        plat::HttpClient::Failure failure;
    };
    const Case cases[] = {
        {"http://", plat::HttpClient::Failure::badUrl},
        {"not a url at all", plat::HttpClient::Failure::badUrl},
        {"ftp://127.0.0.1/tmdb/3", plat::HttpClient::Failure::badScheme},
        {"file:///etc", plat::HttpClient::Failure::badUrl},
    };
    for (const auto& c : cases) {
        Harness h;
        auto client = h.client(QString::fromLatin1(kToken), QString::fromLatin1(c.proxy));
        std::vector<std::chrono::milliseconds> pauses;
        auto outcome = h.run(client->get<TmdbExternalIds>("/movie/1"), &pauses);
        TmdbTransportError error(plat::HttpClient::Failure::none, {});
        ASSERT_NE(errorAs(*outcome, error), nullptr) << c.proxy;
        EXPECT_EQ(error.failure(), c.failure) << c.proxy;
        EXPECT_TRUE(pauses.empty()) << c.proxy;
    }
}

// After a 503 the client sits in a back-off pause. Cancelling then must end the call with
// CancellationError, without advancing the fake clock and without a second request.
TEST(TmdbClient, CancelledDuringBackoffThrowsCancellationAtOnce)
{
    Harness h;
    h.server.enqueue("/3/movie/1", HttpAnswer::status(503));
    h.server.serve("/3/movie/1", HttpAnswer::bytes("{}"));
    auto client = h.client();
    plat::CancelToken token;
    auto outcome = std::make_shared<Outcome<TmdbExternalIds>>();
    auto runner =
        capture(client->get<TmdbExternalIds>("/movie/1", {}, TmdbClient::Language::byDefault(), token), outcome);
    // Waits only for the pause to be scheduled and, unlike Harness::run, never advances the clock.
    ASSERT_TRUE(vezl::test::waitUntil([&] { return h.scheduler.fake.pendingCount() > 0 || outcome->done; }));
    ASSERT_FALSE(outcome->done);
    const auto before = h.scheduler.clock().now();
    token.cancel();
    ASSERT_TRUE(vezl::test::waitUntil([&] { return outcome->done; }));
    EXPECT_EQ(h.scheduler.clock().now(), before); // no waiting out the pause
    ASSERT_TRUE(outcome->error);
    EXPECT_THROW(std::rethrow_exception(outcome->error), plat::CancellationError);
    EXPECT_EQ(h.server.requests().size(), 1u);
}

// Cancelling while the server holds back the head must end the call with no retry pause. Opening
// the gate afterwards and waiting 50 ms confirms that no late second request arrives.
TEST(TmdbClient, CancelledInFlightIsNotRetried)
{
    Harness h;
    auto gate = std::make_shared<HttpGate>();
    h.server.serve("/3/movie/1", HttpAnswer::bytes("{}").stallBeforeHead(gate));
    auto client = h.client();
    plat::CancelToken token;
    auto outcome = std::make_shared<Outcome<TmdbExternalIds>>();
    auto runner = capture(client->get<TmdbExternalIds>("/movie/1", {}, TmdbClient::Language::none(), token), outcome);
    ASSERT_TRUE(h.server.waitForRequests("/3/movie/1", 1));
    token.cancel();
    ASSERT_TRUE(vezl::test::waitUntil([&] { return outcome->done; }));
    EXPECT_THROW(std::rethrow_exception(outcome->error), plat::CancellationError);
    EXPECT_TRUE(h.scheduler.pauses.empty());
    gate->open();
    vezl::test::spinFor(50ms);
    EXPECT_EQ(h.server.requests().size(), 1u);
}

// Three answers are queued in order. null read as an optional type gives an empty optional, an
// object gives a value, and null read as the required type is a decode error.
TEST(TmdbClient, OptionalRecordsAcceptANullBody)
{
    Harness h;
    h.server.enqueue("/3/tv/1/season/1/episode/1", HttpAnswer::bytes("null", "application/json"));
    h.server.enqueue("/3/tv/1/season/1/episode/1", HttpAnswer::bytes(R"({"name":"Pilot"})", "application/json"));
    h.server.enqueue("/3/tv/1/season/1/episode/1", HttpAnswer::bytes("null", "application/json"));
    auto client = h.client();
    const QString path = QStringLiteral("/tv/1/season/1/episode/1");
    auto none = h.run(client->get<std::optional<TmdbSeasonEpisode>>(path));
    ASSERT_TRUE(none->value.has_value());
    EXPECT_FALSE(none->value->has_value());
    auto some = h.run(client->get<std::optional<TmdbSeasonEpisode>>(path));
    ASSERT_TRUE(some->value.has_value() && some->value->has_value());
    EXPECT_EQ((*some->value)->name, QStringLiteral("Pilot"));
    auto required = h.run(client->get<TmdbSeasonEpisode>(path));
    TmdbDecodeError error("");
    EXPECT_NE(errorAs(*required, error), nullptr);
}

// Destroying the client while its request is held open must still let the task finish. Once the
// gate opens, the call decodes the two-result trending fixture from a path given without a leading
// slash.
TEST(TmdbClient, OutlivesItsClientAndDecodesFixtures)
{
    Harness h;
    auto gate = std::make_shared<HttpGate>();
    h.server.serve("/3/trending/all/week",
                   HttpAnswer::bytes(vezl::test::tmdbFixture("trending_page.json").toStdString(), "application/json")
                       .stallBeforeHead(gate));
    auto client = h.client();
    auto outcome = std::make_shared<Outcome<TmdbListResponse>>();
    auto runner = capture(client->get<TmdbListResponse>("trending/all/week"), outcome);
    ASSERT_TRUE(h.server.waitForRequests("/3/trending/all/week", 1));
    client.reset();
    gate->open();
    ASSERT_TRUE(vezl::test::waitUntil([&] { return outcome->done; }));
    ASSERT_TRUE(outcome->value.has_value());
    EXPECT_EQ(outcome->value->results.size(), 2u);
}

namespace {

// Shared with the message handler, which Qt may call from any thread, hence the mutex.
QMutex g_logMutex;
QStringList g_log;

// Prefixes each message with its category name, or with nothing when the category is null.
void collectLog(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    QMutexLocker lock(&g_logMutex);
    g_log.append(QString::fromLatin1(context.category ? context.category : "") + u' ' + message);
}

} // namespace

// A search that gets 503 on every attempt is logged under debug rules. The log must name the
// category and the path, but must hold no token, no value marked SECRET, no query text and no
// bearer prefix.
TEST(TmdbClient, LogsNeitherTokenNorQuery)
{
    Harness h;
    h.server.serve("/3/search/multi", HttpAnswer::status(503));
    auto client = h.client();
    // Turns on the debug level of the client's category for this test only; the rules are reset
    // right after the call.
    QLoggingCategory::setFilterRules(QStringLiteral("vezl.tmdb.debug=true"));
    // Keeps the previous handler, so it is restored before any assertion can end the test.
    const QtMessageHandler previous = qInstallMessageHandler(collectLog);
    auto outcome = h.run(client->get<TmdbListResponse>(
        "/search/multi", {{"query", QStringLiteral("private words")}, {"api_key", QStringLiteral("key-SECRET-77")}}));
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    ASSERT_TRUE(outcome->error);
    QMutexLocker lock(&g_logMutex);
    const QString all = g_log.join(u'\n');
    // Empties the shared log so any later use starts clean.
    g_log.clear();
    EXPECT_TRUE(all.contains(QStringLiteral("vezl.tmdb"))) << "the failures should be logged";
    EXPECT_TRUE(all.contains(QStringLiteral("multi")));
    EXPECT_FALSE(all.contains(QString::fromLatin1(kToken))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("SECRET"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("private"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("Bearer"))) << all.toStdString();
}

// Only timedOut, connection, dns and protocol failures are retryable. Cancellation, offline, TLS,
// body size, URL, scheme and redirect failures are not.
TEST(TmdbTransportError, RetriesOnlyTheTransientTransportFailures)
{
    using F = plat::HttpClient::Failure;
    const std::vector<std::pair<F, bool>> cases = {
        {F::timedOut, true}, {F::connection, true},        {F::dns, true},
        {F::protocol, true}, {F::cancelled, false},        {F::offline, false},
        {F::tls, false},     {F::bodyTooLarge, false},     {F::badScheme, false},
        {F::badUrl, false},  {F::tooManyRedirects, false},
    };
    for (const auto& [failure, retryable] : cases) {
        EXPECT_EQ(TmdbTransportError(failure, {}).isRetryable(), retryable) << plat::HttpClient::toString(failure);
    }
}
