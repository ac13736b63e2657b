/*
 * Drives TmdbRepository against a local HTTP server set up by RepositoryHarness, one fresh harness
 * per scenario. Each test serves canned bodies or failures on API paths, calls a repository
 * operation, then checks the decoded items (as "kind:id" strings through ids), the query string
 * the server received, and how many requests each path got. Together the tests pin down the
 * content filtering, the languages sent, the fallback from recommendations to similar titles, how
 * discover specs become query parameters, and which failures reach the caller versus becoming
 * empty answers. The last two tests hold responses back with an HttpGate to exercise cancellation
 * and a repository destroyed mid-call.
 */
#include "app/Data/Tmdb/TmdbDecodeError.h"
#include "app/Data/Tmdb/TmdbHttpError.h"
#include "app/Data/Tmdb/TmdbRepository.h"
#include "app/Data/Tmdb/TmdbTransportError.h"
#include "tests/app/Data/Tmdb/RepositoryHarness.h"

#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace vezl;
using vezl::test::HttpAnswer;
using vezl::test::ids;
using vezl::test::RepositoryHarness;

namespace {

// Wraps a comma-separated list of result objects in a page-1 list envelope; an empty string gives
// an empty results array.
std::string page(const std::string& results) { return R"({"page":1,"results":[)" + results + "]}"; }

// Query parameters as the server received them, decoded.
std::map<QString, QString> params(const std::string& query)
{
    std::map<QString, QString> out;
    for (const auto& item : QString::fromStdString(query).split(u'&', Qt::SkipEmptyParts)) {
        const auto eq = item.indexOf(u'=');
        out[QUrl::fromPercentEncoding(item.left(eq).toUtf8())] = QUrl::fromPercentEncoding(item.mid(eq + 1).toUtf8());
    }
    return out;
}

} // namespace

// The kind comes from the fields, not media_type: a title makes it a film even under "tv" (id 3),
// a name alone makes it a series even under "movie" (id 2), and neither field still yields a film
// (id 5). Adult entries and id 95897 are dropped, so four of six survive in order, from one
// request in en-US.
TEST(TmdbRepository, TrendingTypesByNameAndFilter)
{
    RepositoryHarness h;
    h.serveJson("/trending/all/week", page(R"({"id":1,"title":"Film","media_type":"movie","vote_count":5},
                        {"id":2,"name":"Named only","media_type":"movie"},
                        {"id":3,"title":"Both","name":"Both","media_type":"tv"},
                        {"id":4,"title":"Adult","adult":true},
                        {"id":95897,"title":"Blocked"},
                        {"id":5,"original_name":"No title, no name"})"));
    const auto items = h.value(h.repository->trending(QStringLiteral("week")));
    const std::vector<QString> expected{"movie:1", "tv:2", "movie:3", "movie:5"};
    EXPECT_EQ(ids(items), expected);
    EXPECT_EQ(h.queryOf("/trending/all/week"), "language=en-US");
    EXPECT_EQ(h.total(), 1u);
}

// Only entries with a non-empty overview enter the map, so ids 2 and 3 are absent and the size is
// 2. The request asks for ar-SA, unlike the en-US trending list.
TEST(TmdbRepository, ArabicOverviews)
{
    RepositoryHarness h;
    h.serveJson("/trending/all/day", page(R"({"id":1,"overview":"أول"},
                                             {"id":2,"overview":""},
                                             {"id":3},
                                             {"id":4,"title":"Adult","adult":true,"overview":"للكبار"},
                                             {"id":1,"overview":"ثانٍ"})"));
    const auto overviews = h.value(h.repository->trendingArabicOverviews(QStringLiteral("day")));
    EXPECT_EQ(h.queryOf("/trending/all/day"), "language=ar-SA");
    EXPECT_EQ(overviews.size(), 2u);
    EXPECT_EQ(overviews.at(1), QStringLiteral("ثانٍ"));    // a later entry with the same id wins
    EXPECT_EQ(overviews.at(4), QStringLiteral("للكبار")); // no content filter on this map
}

// Each detail is fetched with a single request that appends external ids, images, credits and
// translations, so h.total() is 2 for the two calls; the IMDb id is read from the appended
// external ids.
TEST(TmdbRepository, DetailsComeInOneRequest)
{
    RepositoryHarness h;
    h.serveFixture("/movie/27205", "movie_detail.json");
    h.serveFixture("/tv/1399", "tv_detail.json");
    const auto movie = h.value(h.repository->movieDetail(27205));
    const auto tv = h.value(h.repository->tvDetail(1399));
    EXPECT_EQ(movie.tmdbId, 27205);
    EXPECT_EQ(movie.imdbId, std::optional<QString>(QStringLiteral("tt1375666")));
    EXPECT_EQ(tv.tmdbId, 1399);
    EXPECT_EQ(h.total(), 2u);
    const std::string query = "language=ar-SA&append_to_response=external_ids,images,credits,translations"
                              "&include_image_language=ar,en,null";
    EXPECT_EQ(h.queryOf("/movie/27205"), query);
    EXPECT_EQ(h.queryOf("/tv/1399"), query);
}

// Each case runs against a fresh harness. /similar is asked only when recommendations leave no
// kept item after filtering; a failing or non-JSON similar answer gives an empty list, while a
// failing recommendations answer throws and similar is never requested.
TEST(TmdbRepository, RelatedTitlesFallBackToSimilarOnlyWhenEmpty)
{
    const auto two = page(R"({"id":11,"name":"A"},{"id":12,"name":"B"})");
    const auto onlyAdult = page(R"({"id":13,"title":"X","adult":true})");
    struct Case {
        const char* name;
        HttpAnswer recommendations;
        std::optional<HttpAnswer> similar; // never served when absent
        std::vector<QString> expected;
        std::size_t similarRequests;
        bool throws;
    };
    const Case cases[] = {
        {"recommendations found", test::jsonAnswer(two), std::nullopt, {"tv:11", "tv:12"}, 0, false},
        {"empty, similar found", test::jsonAnswer(page("")), test::jsonAnswer(two), {"tv:11", "tv:12"}, 1, false},
        {"only filtered entries count as empty",
         test::jsonAnswer(onlyAdult),
         test::jsonAnswer(two),
         {"tv:11", "tv:12"},
         1,
         false},
        {"empty, similar fails", test::jsonAnswer(page("")), HttpAnswer::status(404), {}, 1, false},
        {"empty, similar is not JSON", test::jsonAnswer(page("")), HttpAnswer::bytes("<html>"), {}, 1, false},
        {"recommendations fail", HttpAnswer::status(404), test::jsonAnswer(two), {}, 0, true},
    };
    for (const auto& c : cases) {
        RepositoryHarness h;
        h.serve("/tv/7/recommendations", c.recommendations);
        if (c.similar) h.serve("/tv/7/similar", *c.similar);
        // The outcome holds either the returned value or the exception, so both the throwing and
        // the empty cases can be checked after the call finishes.
        auto outcome = h.run(h.repository->similarTv(7));
        EXPECT_EQ(h.count("/tv/7/similar"), c.similarRequests) << c.name;
        EXPECT_EQ(h.count("/tv/7/recommendations"), 1u) << c.name;
        if (c.throws) {
            EXPECT_TRUE(outcome->threw<TmdbHttpError>()) << c.name;
            continue;
        }
        ASSERT_TRUE(outcome->value) << c.name;
        EXPECT_EQ(ids(*outcome->value), c.expected) << c.name;
    }
    // Films are asked under their own path and mapped as films.
    RepositoryHarness h;
    h.serveJson("/movie/8/recommendations", page(R"({"id":21,"title":"F"})"));
    EXPECT_EQ(ids(h.value(h.repository->similarMovies(8))), std::vector<QString>{"movie:21"});
    EXPECT_EQ(h.queryOf("/movie/8/recommendations"), "language=en-US");
}

// Every case asks for page 3 with popularity sorting and a vote floor of 100, so each expected map
// is base plus the parameters that case adds.
TEST(TmdbRepository, DiscoverQuery)
{
    const auto spec = [](ContentType type) {
        DiscoverSpec s;
        s.type = type;
        s.sortBy = QStringLiteral("popularity.desc");
        s.voteFloor = 100;
        return s;
    };
    const std::map<QString, QString> base{{"language", "en-US"},
                                          {"sort_by", "popularity.desc"},
                                          {"include_adult", "false"},
                                          {"vote_count.gte", "100"},
                                          {"page", "3"}};
    // std::map::insert leaves existing keys untouched, so extras can only add new parameters,
    // never replace a base one.
    const auto plus = [&](std::map<QString, QString> extra) {
        auto all = base;
        all.insert(extra.begin(), extra.end());
        return all;
    };
    struct Case {
        const char* name;
        DiscoverSpec spec;
        std::string path;
        std::map<QString, QString> expected;
    };
    std::vector<Case> cases;
    {
        // For series, film genre ids are translated before sending: 28 and 12 both become 10759,
        // which is sent once, and 18 is kept. "any" joins with '|' and "all" with ','.
        auto s = spec(ContentType::tv);
        s.genres = {28, 12, 18};
        s.genreMode = DiscoverSpec::GenreMode::any;
        cases.push_back(
            {"series genres translated, repeats dropped, any", s, "/discover/tv", plus({{"with_genres", "10759|18"}})});
        s.genreMode = DiscoverSpec::GenreMode::all;
        cases.push_back({"series genres, all", s, "/discover/tv", plus({{"with_genres", "10759,18"}})});
        // Eight film genre ids collapse to five series ids, the order of first appearance is kept,
        // and duplicates are left out.
        s.genres = {14, 878, 27, 53, 36, 10749, 10752, 35};
        cases.push_back(
            {"every translated series genre", s, "/discover/tv", plus({{"with_genres", "10765,9648,18,10768,35"}})});
    }
    {
        auto s = spec(ContentType::movie);
        // Film genres are sent as given, except that the second 28 is dropped and the first-seen
        // order is kept.
        s.genres = {28, 12, 18, 28};
        s.genreMode = DiscoverSpec::GenreMode::any;
        cases.push_back(
            {"film genres kept, repeats dropped", s, "/discover/movie", plus({{"with_genres", "28|12|18"}})});
    }
    {
        auto s = spec(ContentType::movie);
        // An empty original language and an empty keyword list add no parameter at all, so the
        // query equals base.
        s.originalLanguage = QString();
        s.keywords = {};
        cases.push_back({"empty language and lists: nothing sent", s, "/discover/movie", base});
    }
    {
        // A watch provider brings watch_region=SA and flatrate monetization with it. The rating
        // floor is written with one decimal ("7.0"), and an empty but set release start is still
        // sent as an empty primary_release_date.gte.
        auto s = spec(ContentType::movie);
        s.originalLanguage = QStringLiteral("ja");
        s.keywords = {4379, 9715};
        s.companies = {3};
        s.networks = {49, 213};
        s.watchProvider = 8;
        s.voteCeiling = 2000;
        s.ratingFloor = 7.0;
        s.releasedFrom = QString();
        s.releasedTo = QStringLiteral("2020-12-31");
        cases.push_back({"every filter of a film", s, "/discover/movie",
                         plus({{"with_original_language", "ja"},
                               {"with_keywords", "4379|9715"},
                               {"with_companies", "3"},
                               {"with_networks", "49|213"},
                               {"with_watch_providers", "8"},
                               {"watch_region", "SA"},
                               {"with_watch_monetization_types", "flatrate"},
                               {"vote_count.lte", "2000"},
                               {"vote_average.gte", "7.0"},
                               {"primary_release_date.gte", ""},
                               {"primary_release_date.lte", "2020-12-31"}})});
    }
    {
        // Series use first_air_date bounds where films use primary_release_date, and 7.2 keeps its
        // fraction.
        auto s = spec(ContentType::tv);
        s.ratingFloor = 7.2;
        s.releasedFrom = QStringLiteral("2024-01-01");
        s.releasedTo = QStringLiteral("2024-05-01");
        cases.push_back({"series dates and a fractional rating", s, "/discover/tv",
                         plus({{"vote_average.gte", "7.2"},
                               {"first_air_date.gte", "2024-01-01"},
                               {"first_air_date.lte", "2024-05-01"}})});
    }
    for (const auto& c : cases) {
        RepositoryHarness h;
        // The adult item is filtered out of discover results too, so exactly id 1 remains, with
        // its kind following spec.type rather than the body.
        h.serveJson(c.path, page(R"({"id":1,"title":"A"},{"id":2,"title":"B","adult":true})"));
        const auto items = h.value(h.repository->discover(c.spec, 3));
        EXPECT_EQ(params(h.queryOf(c.path)), c.expected) << c.name;
        const QString kind = c.spec.type == ContentType::movie ? "movie:1" : "tv:1";
        EXPECT_EQ(ids(items), std::vector<QString>{kind}) << c.name;
    }
}

// Any malformed element, a null body or a 404 turns the whole result into an empty list rather
// than a partial one; the request carries no query string.
TEST(TmdbRepository, GenreIds)
{
    struct Case {
        const char* name;
        HttpAnswer answer;
        std::vector<std::int64_t> expected;
    };
    const Case cases[] = {
        {"in document order",
         test::jsonAnswer(R"({"id":5,"genres":[{"id":18,"name":"x"},{"id":10765}]})"),
         {18, 10765}},
        {"no genres", test::jsonAnswer(R"({"id":5})"), {}},
        {"null genres", test::jsonAnswer(R"({"genres":null})"), {}},
        {"an element without id", test::jsonAnswer(R"({"genres":[{"id":18},{"name":"x"}]})"), {}},
        {"a fractional id", test::jsonAnswer(R"({"genres":[{"id":18.5}]})"), {}},
        {"null body", test::jsonAnswer("null"), {}},
        {"not found", HttpAnswer::status(404), {}},
    };
    for (const auto& c : cases) {
        RepositoryHarness h;
        h.serve("/tv/5", c.answer);
        EXPECT_EQ(h.value(h.repository->genreIds(5, ContentType::tv)), c.expected) << c.name;
        EXPECT_EQ(h.queryOf("/tv/5"), "") << c.name; // no language at all
    }
    RepositoryHarness h;
    h.serveJson("/movie/5", R"({"genres":[{"id":28}]})");
    EXPECT_EQ(h.value(h.repository->genreIds(5, ContentType::movie)), std::vector<std::int64_t>{28});
}

// Which failures reach the caller and which become an empty answer, operation by operation.
TEST(TmdbRepository, FailuresThrowOrGiveEmptyAnswers)
{
    using Check = std::function<std::optional<bool>(RepositoryHarness&)>; // nothing: threw; else: empty
    // Maps an outcome to nullopt when the call threw, else to whether its value counts as empty
    // under isEmpty.
    const auto emptyOrThrew = [](auto outcome, auto isEmpty) -> std::optional<bool> {
        if (!outcome->value) return std::nullopt;
        return isEmpty(*outcome->value);
    };
    // Builds a Check for operations that return a container: empty counts as the failure answer.
    const auto list = [&](auto call) -> Check {
        return [=](RepositoryHarness& h) {
            return emptyOrThrew(h.run(call(*h.repository)), [](const auto& v) { return v.empty(); });
        };
    };
    // Builds a Check for operations returning an optional: nullopt counts as the failure answer.
    const auto optional = [&](auto call) -> Check {
        return [=](RepositoryHarness& h) {
            return emptyOrThrew(h.run(call(*h.repository)), [](const auto& v) { return !v.has_value(); });
        };
    };
    // A detail is never judged empty, so detail operations can pass only by throwing.
    const auto detail = [&](auto call) -> Check {
        return [=](RepositoryHarness& h) {
            return emptyOrThrew(h.run(call(*h.repository)), [](const auto&) { return false; });
        };
    };
    struct Operation {
        const char* name;
        std::vector<std::string> paths; // every request the operation may make
        Check check;
        bool throws;
    };
    // throws marks operations whose failures must reach the caller; the rest must answer empty,
    // for example nullopt episode ids or an empty overview map.
    const std::vector<Operation> operations = {
        {"trending", {"/trending/all/week"}, list([](TmdbRepository& r) { return r.trending("week"); }), true},
        {"Arabic overviews",
         {"/trending/all/week"},
         list([](TmdbRepository& r) { return r.trendingArabicOverviews("week"); }),
         false},
        {"film detail", {"/movie/3"}, detail([](TmdbRepository& r) { return r.movieDetail(3); }), true},
        {"series detail", {"/tv/3"}, detail([](TmdbRepository& r) { return r.tvDetail(3); }), true},
        {"related",
         {"/movie/3/recommendations", "/movie/3/similar"},
         list([](TmdbRepository& r) { return r.similarMovies(3); }),
         true},
        {"discover", {"/discover/movie"}, list([](TmdbRepository& r) { return r.discover(DiscoverSpec{}, 1); }), true},
        {"genre ids", {"/movie/3"}, list([](TmdbRepository& r) { return r.genreIds(3, ContentType::movie); }), false},
        {"multi-search", {"/search/multi"}, list([](TmdbRepository& r) { return r.searchMulti("x", 1); }), true},
        {"season episodes", {"/tv/3/season/2"}, list([](TmdbRepository& r) { return r.seasonEpisodes(3, 2); }), true},
        {"episode IMDb id",
         {"/tv/3/season/1/episode/2/external_ids"},
         optional([](TmdbRepository& r) { return r.episodeImdbId(3, 1, 2); }),
         false},
        {"episode name",
         {"/tv/3/season/1/episode/2"},
         optional([](TmdbRepository& r) { return r.episodeName(3, 1, 2); }),
         false},
        {"episode Trakt ids",
         {"/tv/3", "/tv/3/season/1/episode/2"},
         optional([](TmdbRepository& r) { return r.episodeTraktIds(3, 1, 2); }),
         false},
        {"provider episode",
         {"/tv/3"},
         [](RepositoryHarness& h) -> std::optional<bool> {
             // On failure this operation is expected to hand back the requested season and episode
             // unchanged, which counts as its empty answer.
             auto outcome = h.run(h.repository->resolveProviderEpisode(3, 1, 2));
             if (!outcome->value) return std::nullopt;
             return *outcome->value == TmdbRepository::EpisodeNumber{1, 2};
         },
         false},
    };
    struct Failure {
        const char* name;
        HttpAnswer answer;
    };
    // Each failure is served on every path of an operation, so fallback requests such as /similar
    // or the episode lookup fail the same way. The cut body starts with 2048 spaces, so it is cut
    // off before any JSON arrives.
    const std::vector<Failure> failures = {
        {"status 404", HttpAnswer::status(404)},
        {"status 503 three times", HttpAnswer::status(503)},
        {"not JSON", HttpAnswer::bytes("<html>", "text/html")},
        {"JSON of the wrong shape", test::jsonAnswer("[1,2]")},
        {"connection cut in the body", HttpAnswer::bytes(std::string(2048, ' ') + "{}").cutAfter(10)},
    };
    for (const auto& operation : operations) {
        for (const auto& failure : failures) {
            RepositoryHarness h;
            for (const auto& path : operation.paths) h.serve(path, failure.answer);
            const auto result = operation.check(h);
            if (operation.throws) {
                EXPECT_FALSE(result.has_value()) << operation.name << " / " << failure.name << ": no error";
            } else {
                EXPECT_EQ(result, std::optional<bool>(true)) << operation.name << " / " << failure.name;
            }
        }
    }
}

// A missing "results", a null "results" and a null body all give empty lists, and an empty
// recommendations page falls back to an equally empty similar page.
TEST(TmdbRepository, EmptyAndMissingData)
{
    RepositoryHarness h;
    h.serveJson("/trending/all/week", R"({"page":1})");
    h.serveJson("/discover/tv", R"({"results":null})");
    h.serveJson("/movie/4/recommendations", R"({"page":1,"results":[]})");
    h.serveJson("/movie/4/similar", R"({"page":1,"results":[]})");
    h.serveJson("/trending/all/day", "null");
    h.serveJson("/movie/5", "null");
    DiscoverSpec series;
    series.type = ContentType::tv;
    EXPECT_TRUE(h.value(h.repository->trending("week")).empty());
    EXPECT_TRUE(h.value(h.repository->discover(series, 1)).empty());
    EXPECT_TRUE(h.value(h.repository->similarMovies(4)).empty());
    EXPECT_TRUE(h.value(h.repository->trendingArabicOverviews("day")).empty());
    // A null detail document is no detail: the decoding error reaches the caller.
    EXPECT_TRUE(h.run(h.repository->movieDetail(5))->threw<TmdbDecodeError>());
}

// The gate keeps the response from starting until it is opened, so the request is still in flight
// when the token is cancelled. The server sees paths under /3, so the wait uses the full path.
TEST(TmdbRepository, CancellationIsPassedOn)
{
    RepositoryHarness h;
    auto gate = std::make_shared<test::HttpGate>();
    h.serve("/movie/6", HttpAnswer::bytes("{}").stallBeforeHead(gate));
    plat::CancelToken token;
    auto outcome = h.start(h.repository->genreIds(6, ContentType::movie, token));
    ASSERT_TRUE(h.server.waitForRequests("/3/movie/6", 1));
    token.cancel();
    h.finish(outcome);
    EXPECT_TRUE(outcome->threw<plat::CancellationError>());
    // Opened only after the outcome is settled, so the stalled response cannot finish before the
    // cancellation takes effect.
    gate->open();
}

// The repository is destroyed after the first request is sent but before its answer arrives. The
// call must still run its fallback to /similar and deliver tv:1, so the pending operation cannot
// depend on the repository object still existing.
TEST(TmdbRepository, OutlivedByItsCalls)
{
    RepositoryHarness h;
    auto gate = std::make_shared<test::HttpGate>();
    h.serve("/tv/9/recommendations", test::jsonAnswer(page("")).stallBeforeHead(gate));
    h.serveJson("/tv/9/similar", page(R"({"id":1,"name":"A"})"));
    auto outcome = h.start(h.repository->similarTv(9));
    ASSERT_TRUE(h.server.waitForRequests("/3/tv/9/recommendations", 1));
    h.repository.reset();
    gate->open();
    h.finish(outcome);
    ASSERT_TRUE(outcome->value);
    EXPECT_EQ(ids(*outcome->value), std::vector<QString>{"tv:1"});
}
