/*
 * Tests searchSmart, which combines the catalogue's multi-search with a suggestion service whose
 * title ids are each resolved through a /find lookup, and also tests searchMulti. The cases check
 * merge order by the query's script and de-duplication of repeats. They also check how the text is
 * normalised for suggestions, fallback when either source fails, the limit of six lookups, and
 * that result order follows suggestion order even when answers arrive out of order. A separate
 * suggestion clock lets the six-second limit be tested without waiting.
 */
#include "app/Data/Tmdb/TmdbHttpError.h"
#include "app/Data/Tmdb/TmdbRepository.h"
#include "app/Data/Tmdb/TmdbTransportError.h"
#include "tests/app/Data/Tmdb/RepositoryHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace vezl;
using namespace std::chrono_literals;
using vezl::test::HttpAnswer;
using vezl::test::HttpGate;
using vezl::test::ids;
using vezl::test::RepositoryHarness;

namespace {

// One suggestion entry: "id" is the title id, "qid" the kind, and "l" a fixed label.
std::string suggestion(const std::string& id, const std::string& kind)
{
    return R"({"id":")" + id + R"(","l":"x","qid":")" + kind + R"("})";
}

// Wraps entries in the suggestion document's "d" array.
std::string suggestions(const std::vector<std::string>& entries)
{
    std::string all;
    for (const auto& e : entries) all += (all.empty() ? "" : ",") + e;
    return R"({"d":[)" + all + R"(],"q":"x","v":1})";
}

// A lookup answer holding one film.
std::string foundFilm(int id)
{
    // The film's title and date satisfy the result filter, so each lookup contributes exactly one
    // item.
    return R"({"movie_results":[{"id":)" + std::to_string(id) +
        R"(,"title":"F","release_date":"2001-01-01"}],"tv_results":[]})";
}

std::string multiPage(const std::string& results) { return R"({"page":1,"results":[)" + results + "]}"; }

// Film 603 is also what suggestion tt1 resolves to, so merging must keep only one copy.
const std::string kMultiHits = multiPage(R"({"id":1,"title":"M1","media_type":"movie","vote_count":10},
                                           {"id":603,"title":"Matrix","media_type":"movie","vote_count":10},
                                           {"id":2,"name":"S2","media_type":"tv","vote_count":10})");

// Suggestions tt1 (film 603, also a multi-search hit) and tt2 (film 700).
void serveSearch(RepositoryHarness& h, const std::string& suggestionText)
{
    // A full search costs four requests: the multi-search, the suggestion request and two lookups.
    h.serveJson("/search/multi", kMultiHits);
    h.serveSuggestion(suggestionText,
                      test::jsonAnswer(suggestions({suggestion("tt1", "movie"), suggestion("tt2", "tvMiniSeries")})));
    h.serveJson("/find/tt1", foundFilm(603));
    h.serveJson("/find/tt2", foundFilm(700));
}

} // namespace

TEST(TmdbRepository, SmartSearchOrderAndRepeats)
{
    struct Case {
        const char* name;
        QString query;
        std::string suggestionText; // the query as the suggestion service receives it
        std::vector<QString> expected;
    };
    // For Latin text, suggestion results come first (603, 700) and then the multi-search hits,
    // with the repeated 603 dropped. If the query contains any Arabic-script character, including
    // Arabic-Indic digits or Persian letters, the multi-search hits come first and then 700.
    // Digits and punctuation alone count as Latin. The suggestion service receives the text
    // trimmed and lower-cased.
    const Case cases[] = {
        {"Latin: suggestions first, a repeat kept where it came first",
         QStringLiteral("Matrix"),
         "matrix",
         {"movie:603", "movie:700", "movie:1", "tv:2"}},
        {"trimmed and lower-cased for the suggestions",
         QStringLiteral("  The MATRIX\n"),
         "the matrix",
         {"movie:603", "movie:700", "movie:1", "tv:2"}},
        {"Arabic: the catalogue's hits first",
         QStringLiteral("ماتريكس"),
         "ماتريكس",
         {"movie:1", "movie:603", "tv:2", "movie:700"}},
        {"mixed Arabic and Latin counts as Arabic",
         QStringLiteral("ماتريكس matrix"),
         "ماتريكس matrix",
         {"movie:1", "movie:603", "tv:2", "movie:700"}},
        {"Arabic-Indic digits alone count as Arabic",
         QStringLiteral("٢٠١٢"),
         "٢٠١٢",
         {"movie:1", "movie:603", "tv:2", "movie:700"}},
        {"Persian letters are of the Arabic script",
         QStringLiteral("پ"),
         "پ",
         {"movie:1", "movie:603", "tv:2", "movie:700"}},
        {"digits and punctuation alone are not",
         QStringLiteral("2012!"),
         "2012!",
         {"movie:603", "movie:700", "movie:1", "tv:2"}},
    };
    for (const auto& c : cases) {
        RepositoryHarness h;
        serveSearch(h, c.suggestionText);
        EXPECT_EQ(ids(h.value(h.repository->searchSmart(c.query))), c.expected) << c.name;
        const auto search = h.server.requests("/3/search/multi");
        ASSERT_EQ(search.size(), 1u) << c.name;
        // The multi-search gets the query unchanged, page 1, no adult titles, no language.
        const auto expectedQuery =
            "include_adult=false&page=1&query=" + QUrl::toPercentEncoding(c.query, "!$'()*,;:@/?").toStdString();
        EXPECT_EQ(search[0].query, expectedQuery) << c.name;
        EXPECT_EQ(h.total(), 4u) << c.name;
    }
}

TEST(TmdbRepository, SmartSearchWithoutSuggestionRequest)
{
    RepositoryHarness h;
    h.serveJson("/search/multi", kMultiHits);
    // Whitespace-only text sends no suggestion request, yet the multi-search still receives it
    // unchanged and encoded.
    EXPECT_EQ(ids(h.value(h.repository->searchSmart(QStringLiteral(" \t\n ")))),
              (std::vector<QString>{"movie:1", "movie:603", "tv:2"}));
    EXPECT_EQ(h.total(), 1u);
    EXPECT_EQ(h.server.requests("/3/search/multi")[0].query, "include_adult=false&page=1&query=%20%09%0A%20");

    // Text with no UTF-8 form (a lone surrogate) can be sent nowhere: no request at all, and
    // the catalogue search's failure is the answer.
    RepositoryHarness broken;
    broken.serveJson("/search/multi", kMultiHits);
    const QString loneSurrogate = QStringLiteral("abc") + QChar(0xD800);
    EXPECT_TRUE(broken.run(broken.repository->searchSmart(loneSurrogate))->threw<TmdbTransportError>());
    EXPECT_EQ(broken.total(), 0u);
}

TEST(TmdbRepository, SmartSearchErrors)
{
    // The catalogue's search fails but suggestions were found: those, and no error.
    {
        RepositoryHarness h;
        serveSearch(h, "matrix");
        // The multi-search fails with 401 but two lookups succeed, so their films are returned
        // without an error.
        h.serve("/search/multi", HttpAnswer::status(401));
        EXPECT_EQ(ids(h.value(h.repository->searchSmart(QStringLiteral("matrix")))),
                  (std::vector<QString>{"movie:603", "movie:700"}));
    }
    // Both come up empty after the search failed: the search's error.
    struct Case {
        const char* name;
        HttpAnswer suggestionAnswer;
    };
    // Three ways for the suggestion side to yield nothing: a 404, only a non-title entry, and a
    // body that is not JSON.
    const Case empties[] = {
        {"suggestion 404", HttpAnswer::status(404)},
        {"no title suggested", test::jsonAnswer(suggestions({suggestion("nm1", "actor")}))},
        {"suggestion not JSON", HttpAnswer::bytes("<html>")},
    };
    for (const auto& c : empties) {
        RepositoryHarness h;
        h.serve("/search/multi", HttpAnswer::status(401));
        h.serveSuggestion("matrix", c.suggestionAnswer);
        auto outcome = h.run(h.repository->searchSmart(QStringLiteral("matrix")));
        ASSERT_TRUE(outcome->threw<TmdbHttpError>()) << c.name;
        // A failing suggestion path is never an error of its own: with search hits, just those.
        RepositoryHarness ok;
        ok.serveJson("/search/multi", kMultiHits);
        ok.serveSuggestion("matrix", c.suggestionAnswer);
        EXPECT_EQ(ids(ok.value(ok.repository->searchSmart(QStringLiteral("matrix")))),
                  (std::vector<QString>{"movie:1", "movie:603", "tv:2"}))
            << c.name;
    }
}

TEST(TmdbRepository, SuggestionsLeadToSixLookupsAtMost)
{
    RepositoryHarness h;
    // The first four entries are skipped: a non-title id, no kind, a video game and a single
    // episode. Of the eight films after them, only the first six are looked up.
    std::vector<std::string> entries{suggestion("nm0000206", "movie"), R"({"id":"tt90","l":"no kind"})",
                                     suggestion("tt91", "videoGame"), suggestion("tt92", "tvEpisode")};
    for (int i = 1; i <= 8; ++i) {
        entries.push_back(suggestion("tt" + std::to_string(i), "movie"));
        h.serveJson("/find/tt" + std::to_string(i), foundFilm(1000 + i));
    }
    h.serveSuggestion("many", test::jsonAnswer(suggestions(entries)));
    h.serveJson("/search/multi", multiPage(""));
    const auto items = h.value(h.repository->searchSmart(QStringLiteral("many")));
    EXPECT_EQ(
        ids(items),
        (std::vector<QString>{"movie:1001", "movie:1002", "movie:1003", "movie:1004", "movie:1005", "movie:1006"}));
    for (int i = 1; i <= 8; ++i) {
        EXPECT_EQ(h.count("/find/tt" + std::to_string(i)), i <= 6 ? 1u : 0u) << i;
    }
    // Lookups ask for the id as an IMDb id.
    EXPECT_EQ(h.server.requests("/3/find/tt1")[0].query, "external_source=imdb_id");
    // One search, one suggestion request, six lookups: nothing else.
    EXPECT_EQ(h.total(), 8u);
}

TEST(TmdbRepository, SuggestionLookupsKeepSuggestionOrder)
{
    RepositoryHarness h;
    // The gate holds back tt1's answer before its head, so its lookup finishes last.
    auto gate = std::make_shared<HttpGate>();
    h.serveSuggestion("order",
                      test::jsonAnswer(suggestions(
                          {suggestion("tt1", "movie"), suggestion("tt2", "movie"), suggestion("tt3", "tvSeries")})));
    h.serve("/find/tt1", test::jsonAnswer(foundFilm(1)).stallBeforeHead(gate));
    // tt2 finds nothing and so contributes no item.
    h.serveJson("/find/tt2", R"({"movie_results":[],"tv_results":[]})");
    // Films all removed by the filter: the series answer serves.
    h.serveJson("/find/tt3", R"({"movie_results":[{"id":30,"title":"X","adult":true,"vote_count":1}],
                                 "tv_results":[{"id":31,"name":"S","first_air_date":"2020-01-01"}]})");
    h.serveJson("/search/multi", multiPage(""));
    auto outcome = h.start(h.repository->searchSmart(QStringLiteral("order")));
    // The later lookups are answered while the first is still held back.
    ASSERT_TRUE(h.server.waitForRequests("/3/find/tt3", 1, RepositoryHarness::kLimit));
    ASSERT_TRUE(h.server.waitForRequests("/3/find/tt2", 1, RepositoryHarness::kLimit));
    // Gives the held-back call time to settle on tt2 and tt3 before tt1 is released. The result
    // still follows suggestion order: tt1's film, then tt3's series.
    test::spinFor(50ms);
    gate->open();
    h.finish(outcome);
    ASSERT_TRUE(outcome->value);
    EXPECT_EQ(ids(*outcome->value), (std::vector<QString>{"movie:1", "tv:31"}));
}

TEST(TmdbRepository, SuggestionCappedAtSixSeconds)
{
    RepositoryHarness h;
    auto gate = std::make_shared<HttpGate>();
    // The suggestion answer is held back, so only the suggestion clock can end the wait.
    h.serveSuggestion("slow", test::jsonAnswer(suggestions({suggestion("tt1", "movie")})).stallBeforeHead(gate));
    h.serveJson("/find/tt1", foundFilm(603));
    h.serveJson("/search/multi", kMultiHits);
    auto outcome = h.start(h.repository->searchSmart(QStringLiteral("slow")));
    ASSERT_TRUE(h.server.waitForRequests("/sg/suggestion/x/slow.json", 1, RepositoryHarness::kLimit));
    ASSERT_TRUE(h.server.waitForRequests("/3/search/multi", 1, RepositoryHarness::kLimit));
    // One millisecond short of six seconds, the search must still be waiting.
    h.suggestionClock.advance(6s - 1ms);
    test::spinFor(100ms);
    EXPECT_FALSE(outcome->done) << "ended before six seconds";
    h.suggestionClock.advance(1ms);
    h.finish(outcome);
    // The gate opens only after the search finished, so the suggestion and its lookup never count:
    // only the multi-search hits are returned, with no /find request.
    gate->open();
    ASSERT_TRUE(outcome->value);
    EXPECT_EQ(ids(*outcome->value), (std::vector<QString>{"movie:1", "movie:603", "tv:2"}));
    EXPECT_EQ(h.count("/find/tt1"), 0u);
}

TEST(TmdbRepository, SearchMultiKeepsFilmsAndSeries)
{
    RepositoryHarness h;
    // Only "movie" and "tv" kinds are kept, matched exactly, so the person, the untyped entry and
    // "Movie" are dropped. Entry 5, a film with neither votes nor a release date, is dropped as
    // well.
    h.serveJson("/search/multi", multiPage(R"({"id":1,"title":"F","media_type":"movie","vote_count":3},
                                              {"id":2,"name":"Person","media_type":"person","popularity":9},
                                              {"id":3,"title":"Untyped","vote_count":3},
                                              {"id":4,"name":"S","media_type":"tv","first_air_date":"2020-01-01"},
                                              {"id":5,"title":"Unknown","media_type":"movie","popularity":0.1},
                                              {"id":6,"title":"Kind","media_type":"Movie","vote_count":3})"));
    EXPECT_EQ(ids(h.value(h.repository->searchMulti(QStringLiteral("C++ & co"), 2))),
              (std::vector<QString>{"movie:1", "tv:4"}));
    // The page number is passed through, and "+", "&" and spaces in the query are percent-encoded.
    EXPECT_EQ(h.server.requests("/3/search/multi")[0].query, "include_adult=false&page=2&query=C%2B%2B%20%26%20co");
}

TEST(TmdbRepository, LookupIdStaysOnePathSegment)
{
    RepositoryHarness h;
    // The suggested id carries slashes, dots and a question mark; its lookup finds nothing, so the
    // result is empty.
    h.serveSuggestion("odd", test::jsonAnswer(suggestions({suggestion("tt1/../../movie/2?x=1", "movie")})));
    h.serveJson("/search/multi", multiPage(""));
    EXPECT_TRUE(h.value(h.repository->searchSmart(QStringLiteral("odd"))).empty());
    const auto requests = h.server.requests();
    // Three requests: the multi-search, the suggestion request and one lookup.
    ASSERT_EQ(requests.size(), 3u);
    bool sawLookup = false;
    for (const auto& r : requests) {
        // Only lookup requests are checked.
        if (r.path.rfind("/3/find/", 0) != 0) continue;
        sawLookup = true;
        // The recorded path keeps the id whole, with no ".." collapsed, and the query holds only
        // the lookup's own parameter. This shows the "?" was escaped within one path segment.
        EXPECT_EQ(r.path, "/3/find/tt1/../../movie/2?x=1");
        EXPECT_EQ(r.query, "external_source=imdb_id");
    }
    EXPECT_TRUE(sawLookup);
}
