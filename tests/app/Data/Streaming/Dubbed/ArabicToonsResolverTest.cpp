/*
 * Drives ArabicToonsResolver against a local TestHttpServer. It checks the query sent for catalog
 * pages, searches and episode lists, how each response body is decoded, and that every failure
 * gives an empty result instead of an error, except cancellation, which ends as CancellationError.
 * Each coroutine is run to completion through run, which reads the value or exception out of a
 * shared Outcome filled by captureInto. The last test checks how ArabicToonsSource::posterUrl
 * escapes ids and adds the kind.
 */
#include "app/Data/Streaming/ArabicToonsResolver.h"
#include "app/Data/Streaming/ArabicToonsSource.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TaskOutcome.h"
#include "tests/support/TestHttpServer.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vezl;
using namespace std::chrono_literals;
using vezl::test::captureInto;
using vezl::test::HttpAnswer;
using vezl::test::HttpGate;
using vezl::test::Outcome;
using vezl::test::TestHttpServer;

namespace {

// captureInto starts the task and writes its value or exception into the shared outcome; runner is
// kept alive until done is set. The wait spins the event loop for up to 30 s, and the outcome is
// copied out only after that.
template <typename T>
Outcome<T> run(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<Outcome<T>>();
    auto runner = captureInto(std::move(task), outcome);
    EXPECT_TRUE(test::waitUntil([&] { return outcome->done; }, 30s));
    return *outcome;
}

// Serves the body with a JSON content type, which every successful case here uses.
HttpAnswer json(std::string body) { return HttpAnswer::bytes(std::move(body), "application/json"); }

struct Harness {
    TestHttpServer server;

    // Without a base the resolver points at the test server's origin; a given base, even an empty
    // one, replaces it. The 10 s idle timeout lets a stuck request end inside run's 30 s wait.
    std::unique_ptr<ArabicToonsResolver> resolver(std::optional<QString> base = std::nullopt)
    {
        auto options = ArabicToonsResolver::defaultHttpOptions();
        options.idleTimeout = 10s;
        return std::make_unique<ArabicToonsResolver>(base.value_or(QString::fromStdString(server.origin())), options);
    }

    // The decoded query of the only request to `path`.
    QUrlQuery queryOf(const std::string& path) const
    {
        // Exactly one request is expected. An empty query is returned when there is none, so the
        // caller's checks fail instead of indexing an empty list.
        const auto requests = server.requests(path);
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? QUrlQuery() : QUrlQuery(QString::fromStdString(requests[0].query));
    }
};

// Covers the decoder's edge cases: an unknown "extra" member, the kind "Movie" in another case, an
// empty kind, and a duplicate of lion-king.
const char* kItems = R"({"page": 1, "items": [
    {"slug": "tom-and-jerry", "id": "t1", "title": "توم وجيري", "kind": "series", "extra": [1, 2]},
    {"slug": "lion-king", "id": "m7", "title": "الأسد الملك", "kind": "movie"},
    {"slug": "odd", "id": "o1", "title": "Odd", "kind": "Movie"},
    {"slug": "blank", "id": "b1", "title": "Blank", "kind": ""},
    {"slug": "lion-king", "id": "m7", "title": "الأسد الملك", "kind": "movie"}]})";

} // namespace

TEST(ArabicToonsResolver, ReadsACatalogPageInTheServicesOrder)
{
    Harness h;
    h.server.serve("/dubbed/catalog", json(kItems));
    auto resolver = h.resolver();
    const auto page = run(resolver->catalog(DubbedCategory::cartoon, 1));
    ASSERT_TRUE(page.value);
    // Order and the duplicate are kept. Only the exact kind "movie" gives a movie, and "Movie" and
    // "" both become series.
    const std::vector<DubbedSeries> expected{
        {"tom-and-jerry", "t1", QString::fromUtf8("توم وجيري"), DubbedKind::series},
        {"lion-king", "m7", QString::fromUtf8("الأسد الملك"), DubbedKind::movie},
        {"odd", "o1", "Odd", DubbedKind::series},
        {"blank", "b1", "Blank", DubbedKind::series},
        {"lion-king", "m7", QString::fromUtf8("الأسد الملك"), DubbedKind::movie},
    };
    EXPECT_EQ(*page.value, expected);
    // The category goes out as "cat" in lower case, and the page as a decimal number.
    const QUrlQuery query = h.queryOf("/dubbed/catalog");
    EXPECT_EQ(query.queryItemValue("cat"), "cartoon");
    EXPECT_EQ(query.queryItemValue("page"), "1");
}

TEST(ArabicToonsResolver, SendsPagesAndQueriesAsTheyAre)
{
    Harness h;
    h.server.serve("/dubbed/catalog", json(R"({"items": []})"));
    h.server.serve("/dubbed/search", json(kItems));
    auto resolver = h.resolver();

    // Pages 0 and -3 are sent unchanged. Clearing first lets queryOf see exactly one request for
    // each page.
    for (const std::int64_t page : {std::int64_t{0}, std::int64_t{-3}}) {
        h.server.clearRequests();
        EXPECT_TRUE(run(resolver->catalog(DubbedCategory::movies, page)).value->empty());
        const QUrlQuery query = h.queryOf("/dubbed/catalog");
        EXPECT_EQ(query.queryItemValue("cat"), "movies");
        EXPECT_EQ(query.queryItemValue("page"), QString::number(page));
    }

    // The outer whitespace is trimmed, but &, +, = and # stay in the text and must travel escaped
    // inside the single q parameter. All five kItems come back, duplicate included.
    EXPECT_EQ(run(resolver->search(QString::fromUtf8("  \n توم & جيري+1=2#x \t"))).value->size(), 5u);
    const auto request = h.server.requests("/dubbed/search").at(0);
    // Equal first and last positions mean the raw query holds at most one '&', so the '&' in the
    // text did not start a new parameter.
    EXPECT_EQ(request.query.find('&'), request.query.rfind('&')) << "no parameter was added: " << request.query;
    EXPECT_EQ(QUrlQuery(QString::fromStdString(request.query)).queryItemValue("q", QUrl::FullyDecoded),
              QString::fromUtf8("توم & جيري+1=2#x"));

    h.server.clearRequests();
    // A whitespace-only search returns nothing and sends no request at all.
    EXPECT_TRUE(run(resolver->search(" \n\t ")).value->empty());
    EXPECT_TRUE(h.server.requests().empty());
}

// Any failure is an empty page or no episode list; nothing throws.
TEST(ArabicToonsResolver, FailuresGiveNothing)
{
    // Each answer is served on both the catalog and episodes paths, and requested says whether any
    // request should reach the test server.
    struct Case {
        const char* label;
        std::optional<HttpAnswer> answer; // for both paths; none: nothing is served
        std::optional<std::string> base;  // instead of the server; "" is not configured
        bool requested;
    } cases[] = {
        {"500", HttpAnswer::status(500, R"({"items": []})", "application/json"), std::nullopt, true},
        {"201", HttpAnswer::status(201, R"({"items": [], "episodes": []})", "application/json"), std::nullopt, true},
        {"no items or episodes key", json(R"({"results": []})"), std::nullopt, true},
        {"a missing title and number", json(R"({"items": [{"slug": "a", "id": "1", "kind": "series"}],
                                               "episodes": [{"ep": "1"}]})"),
         std::nullopt, true},
        {"a null kind and ep", json(R"({"items": [{"slug": "a", "id": "1", "title": "A", "kind": null}],
                                       "episodes": [{"number": 1, "ep": null}]})"),
         std::nullopt, true},
        {"an HTML page", HttpAnswer::bytes("<html>down</html>", "text/html"), std::nullopt, true},
        {"a top-level array", json("[]"), std::nullopt, true},
        {"not configured", json(R"({"items": [], "episodes": []})"), std::string(), false},
        {"a file base", std::nullopt, std::string("file:///etc"), false},
        {"a refused connection", std::nullopt, "http://127.0.0.1:" + std::to_string(test::closedPort()), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Harness h;
        if (c.answer) {
            h.server.serve("/dubbed/catalog", *c.answer);
            h.server.serve("/dubbed/episodes", *c.answer);
        }
        // Wrapping the base in an optional lets an empty string still replace the server's origin.
        auto resolver = h.resolver(c.base ? std::optional(QString::fromStdString(*c.base)) : std::nullopt);
        const auto page = run(resolver->catalog(DubbedCategory::cartoon, 1));
        ASSERT_TRUE(page.value);
        EXPECT_TRUE(page.value->empty());
        // Failure here is a value holding an empty optional, not an exception.
        const auto episodes = run(resolver->episodes({"s", "1", "S", DubbedKind::series}));
        ASSERT_FALSE(episodes.error);
        EXPECT_FALSE(*episodes.value);
        EXPECT_EQ(h.server.requests().empty(), !c.requested);
    }
}

TEST(ArabicToonsResolver, SortsEpisodesByTheNumberInEp)
{
    Harness h;
    h.server.serve("/dubbed/episodes", json(R"({"episodes": [
        {"number": 1, "ep": "10"}, {"number": 2, "ep": "2"}, {"number": 3, "ep": "special"},
        {"number": 4, "ep": "1"}, {"number": 5.0, "ep": "02"}]})"));
    auto resolver = h.resolver();
    // The slug and id contain a space and a '&', which must come back intact after decoding the
    // query.
    const auto episodes = run(resolver->episodes({"slug one", "id&1", "S", DubbedKind::series}));
    ASSERT_TRUE(episodes.value && *episodes.value);
    // Sorted by the number in ep: "special" comes first, and "2" stays before "02" because equal
    // keys keep their input order. number is renumbered 1 to n in the sorted order, and 5.0 is
    // accepted as a whole number.
    EXPECT_EQ(**episodes.value, (std::vector<DubbedEpisode>{{1, "special"}, {2, "1"}, {3, "2"}, {4, "02"}, {5, "10"}}));
    const QUrlQuery query = h.queryOf("/dubbed/episodes");
    EXPECT_EQ(query.queryItemValue("slug", QUrl::FullyDecoded), "slug one");
    EXPECT_EQ(query.queryItemValue("id", QUrl::FullyDecoded), "id&1");
}

TEST(ArabicToonsResolver, ReadsEpAsAWholeSignedNumber)
{
    // The ordered cases fit an ep that is not a plain signed integer sorting as 0 with ties kept
    // in input order. " 0", "1.5", "-" and the 20-digit value all land before "1", and
    // 9223372036854775808, one past the int64 maximum, lands between the int64 minimum and
    // maximum.
    struct Case {
        const char* body;
        std::optional<std::vector<const char*>> order; // the "ep" texts in the sorted order; none: absent
    } cases[] = {
        {R"({"episodes": []})", std::vector<const char*>{}},
        {R"({"episodes": [{"number": 1, "ep": "+3"}, {"number": 2, "ep": "-1"}, {"number": 3, "ep": "0"}]})",
         std::vector<const char*>{"-1", "0", "+3"}},
        {R"({"episodes": [{"number": 1, "ep": "1"}, {"number": 2, "ep": " 0"}, {"number": 3, "ep": "1.5"},
                          {"number": 4, "ep": "-"}, {"number": 5, "ep": "99999999999999999999"}]})",
         std::vector<const char*>{" 0", "1.5", "-", "99999999999999999999", "1"}},
        {R"({"episodes": [{"number": 1, "ep": "-9223372036854775808"}, {"number": 2, "ep": "9223372036854775807"},
                          {"number": 3, "ep": "9223372036854775808"}]})",
         std::vector<const char*>{"-9223372036854775808", "9223372036854775808", "9223372036854775807"}},
        {R"({"episodes": [{"number": "1", "ep": "1"}]})", std::nullopt},
        {R"({"episodes": [{"number": 1.5, "ep": "1"}]})", std::nullopt},
        {R"({"episodes": [{"number": 1}]})", std::nullopt},
        {R"({"episodes": [{"number": 1, "ep": 1}]})", std::nullopt},
        {R"({"episodes": {}})", std::nullopt},
        {"{\"episodes\": [{\"number\": 1, \"ep\": \"\xFF\"}]}", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto decoded = ArabicToonsResolver::decodeEpisodes(QByteArrayView(c.body));
        ASSERT_EQ(decoded.has_value(), c.order.has_value());
        if (!decoded) continue;
        ASSERT_EQ(decoded->size(), c.order->size());
        for (std::size_t i = 0; i < decoded->size(); ++i) {
            EXPECT_EQ((*decoded)[i].ep, QString::fromUtf8((*c.order)[i]));
            // Each decoded number is its 1-based position after sorting, not the value sent.
            EXPECT_EQ((*decoded)[i].number, static_cast<std::int64_t>(i + 1));
        }
    }
}

TEST(ArabicToonsResolver, CancellingEndsAsCancelled)
{
    Harness h;
    auto gate = std::make_shared<HttpGate>();
    // The server holds the response before its headers until the gate opens, so the request stays
    // in flight.
    h.server.serve("/dubbed/catalog", json(kItems).stallBeforeHead(gate));
    auto resolver = h.resolver();
    plat::CancelToken token;
    auto outcome = std::make_shared<Outcome<std::vector<DubbedSeries>>>();
    auto runner = captureInto(resolver->catalog(DubbedCategory::cartoon, 2, token), outcome);
    ASSERT_TRUE(h.server.waitForRequests("/dubbed/catalog", 1));
    // Cancelling after the request has arrived has to end the task while the server is still
    // stalled.
    token.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    // Opening the gate only after the outcome is done shows the resolver did not wait for a reply;
    // it also lets the stalled response finish.
    gate->open();
    ASSERT_TRUE(outcome->error);
    EXPECT_THROW(std::rethrow_exception(outcome->error), plat::CancellationError);
}

// The id is escaped as one query value: space, &, =, #, + and non-ASCII bytes are percent-encoded,
// while / and ? stay as they are. "&kind=movie" is added only for movies, and an empty base gives
// a path with no host.
TEST(ArabicToonsSource, PosterAddressEscapesTheId)
{
    struct Case {
        const char* id;
        DubbedKind kind;
        const char* base;
        const char* url;
    } cases[] = {
        {"t1", DubbedKind::series, "https://w.example", "https://w.example/dubbed/img?id=t1"},
        {"m7", DubbedKind::movie, "https://w.example", "https://w.example/dubbed/img?id=m7&kind=movie"},
        {"x&kind=movie", DubbedKind::series, "https://w.example", "https://w.example/dubbed/img?id=x%26kind%3Dmovie"},
        {"a b/#?+", DubbedKind::movie, "", "/dubbed/img?id=a%20b/%23?%2B&kind=movie"},
        {"قط", DubbedKind::series, "https://w.example", "https://w.example/dubbed/img?id=%D9%82%D8%B7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(ArabicToonsSource::posterUrl(QString::fromUtf8(c.id), c.kind, QString::fromUtf8(c.base)),
                  QString::fromUtf8(c.url));
    }
}
