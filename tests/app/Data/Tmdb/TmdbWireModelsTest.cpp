/*
 * Checks decodeTmdbBody over each TMDB and IMDb wire model, mostly through tables of raw bodies
 * that must either decode or throw TmdbDecodeError. The rules these tables pin down are strict
 * field types, integral doubles accepted as integers, 64-bit range limits, null and absent fields
 * becoming empty optionals, and unknown or differently cased keys being ignored. Other tests
 * decode the shared fixture files and check chosen values, and the last one checks that deeply
 * nested bodies are rejected with a depth error instead of recursing.
 */
#include "app/Data/Tmdb/ImdbSuggestResponse.h"
#include "app/Data/Tmdb/TmdbDocument.h"
#include "app/Data/Tmdb/TmdbEpisodeGroupDetail.h"
#include "app/Data/Tmdb/TmdbEpisodeGroupsResponse.h"
#include "app/Data/Tmdb/TmdbEpisodeIds.h"
#include "app/Data/Tmdb/TmdbFindResponse.h"
#include "app/Data/Tmdb/TmdbListResponse.h"
#include "app/Data/Tmdb/TmdbMovieDetail.h"
#include "app/Data/Tmdb/TmdbSeasonDetail.h"
#include "app/Data/Tmdb/TmdbTvCounts.h"
#include "app/Data/Tmdb/TmdbTvDetail.h"
#include "tests/app/Data/Tmdb/TmdbFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace vezl;
using vezl::test::tmdbFixture;

namespace {

// One row of a decode table: record labels the model in failure messages, and decode hides the
// model type so rows for different models fit in one vector.
struct DecodeCase {
    const char* record;
    const char* body;
    bool decodes;
    std::function<void(const QByteArray&)> decode;
};

// Binds T into the row's decoder and discards the decoded value; only whether it throws matters.
template <typename T>
DecodeCase as(const char* record, const char* body, bool decodes)
{
    return {record, body, decodes, [](const QByteArray& b) { (void)decodeTmdbBody<T>(b); }};
}

// Only TmdbDecodeError counts as a failure to decode; any other exception escapes the loop and
// fails the test as an error.
void runTable(const std::vector<DecodeCase>& cases)
{
    for (const auto& c : cases) {
        bool decoded = true;
        try {
            c.decode(QByteArray(c.body));
        } catch (const TmdbDecodeError&) {
            decoded = false;
        }
        EXPECT_EQ(decoded, c.decodes) << c.record << " " << c.body;
    }
}

} // namespace

// Integers accept integral doubles (7.0, 7e0) but not 7.5 or strings. Booleans must be JSON
// booleans, not 1 or "true". Null optional fields decode as absent, while unknown keys and keys
// differing only in case are ignored however deep. The id must fit int64: -2^63 and 2^63-1 pass,
// while 2^63 and ±1e19 fail. A top-level array, a truncated body and an empty body fail.
TEST(TmdbListItem, StrictKindsTable)
{
    runTable({
        as<TmdbListItem>("item", R"({"id":1})", true),
        as<TmdbListItem>("item", R"({"id":"1"})", false),
        as<TmdbListItem>("item", R"({"id":null})", false),
        as<TmdbListItem>("item", R"({"title":"x"})", false),
        as<TmdbListItem>("item", R"({"id":1,"title":null,"poster_path":null})", true),
        as<TmdbListItem>("item", R"({"id":1,"title":5})", false),
        as<TmdbListItem>("item", R"({"id":1,"vote_count":7.5})", false),
        as<TmdbListItem>("item", R"({"id":1,"vote_count":7.0})", true),
        as<TmdbListItem>("item", R"({"id":1,"vote_count":7e0})", true),
        as<TmdbListItem>("item", R"({"id":1,"adult":1})", false),
        as<TmdbListItem>("item", R"({"id":1,"adult":"true"})", false),
        as<TmdbListItem>("item", R"({"id":1,"vote_average":"8.1"})", false),
        as<TmdbListItem>("item", R"({"id":1,"popularity":true})", false),
        as<TmdbListItem>("item", R"({"id":1,"genre_ids":[1,"2"]})", false),
        as<TmdbListItem>("item", R"({"id":1,"genre_ids":[1,2.5]})", false),
        as<TmdbListItem>("item", R"({"id":1,"genre_ids":{"a":1}})", false),
        as<TmdbListItem>("item", R"({"id":1,"media_type":["tv"]})", false),
        as<TmdbListItem>("item", R"({"id":1,"Title":5,"mediaType":7,"extra":{"deep":[1,{"x":null}]}})", true),
        as<TmdbListItem>("item", R"({"id":-9223372036854775808})", true),
        as<TmdbListItem>("item", R"({"id":9223372036854775807})", true),
        as<TmdbListItem>("item", R"({"id":9223372036854775808})", false),
        as<TmdbListItem>("item", R"({"id":1e19})", false),
        as<TmdbListItem>("item", R"({"id":-1e19})", false),
        as<TmdbListItem>("item", R"([{"id":1}])", false),
        as<TmdbListItem>("item", R"({"id":1)", false),
        as<TmdbListItem>("item", "", false),
    });
}

// 7.0 becomes the integer 7, the integer 7 becomes the double 7.0, and 3e2 becomes 300. A null
// title is absent while an empty name is present but empty, and an empty genre_ids array stays
// distinguishable from a missing one.
TEST(TmdbListItem, DecodedValues)
{
    const auto item = decodeTmdbBody<TmdbListItem>(
        R"({"id":7.0,"title":null,"name":"","vote_average":7,"vote_count":3e2,"genre_ids":[],"adult":false})");
    EXPECT_EQ(item.id, 7);
    EXPECT_FALSE(item.title.has_value());
    ASSERT_TRUE(item.name.has_value());
    EXPECT_TRUE(item.name->isEmpty());
    EXPECT_EQ(item.voteAverage, 7.0);
    EXPECT_EQ(item.voteCount, 300);
    ASSERT_TRUE(item.genreIds.has_value());
    EXPECT_TRUE(item.genreIds->empty());
    EXPECT_EQ(item.adult, false);

    const auto bare = decodeTmdbBody<TmdbListItem>(R"({"id":7})");
    EXPECT_FALSE(bare.genreIds.has_value());
    EXPECT_FALSE(bare.adult.has_value());
}

// The list envelope is lenient: a missing, null, string or fractional page falls back to 1. A
// results value that is not an array, or any element that fails to decode as an item, leaves
// results empty instead of failing the body. Adult items still decode here, since filtering them
// is left to the repository.
TEST(TmdbListResponse, PageAndResultsNeverFailOnTheirOwn)
{
    struct Case {
        const char* body;
        std::int64_t page;
        std::size_t results;
    };
    const Case cases[] = {
        {R"({"page":2,"results":[]})", 2, 0},
        {R"({})", 1, 0},
        {R"({"page":"2","results":[{"id":1},{"id":2}]})", 1, 2},
        {R"({"page":null,"results":null})", 1, 0},
        {R"({"page":3.5,"results":[{"id":1}]})", 1, 1},
        {R"({"page":4,"results":[{"id":1},{"title":"no id"},{"id":3}]})", 4, 0},
        {R"({"page":5,"results":[{"id":1},{"id":"2"}]})", 5, 0},
        {R"({"page":6,"results":[{"id":1,"vote_count":7.5}]})", 6, 0},
        {R"({"page":7,"results":{"id":1}})", 7, 0},
        {R"({"page":8e0,"results":[{"id":1,"adult":true}]})", 8, 1},
    };
    for (const auto& c : cases) {
        const auto page = decodeTmdbBody<TmdbListResponse>(c.body);
        EXPECT_EQ(page.page, c.page) << c.body;
        EXPECT_EQ(page.results.size(), c.results) << c.body;
    }
}

// Leniency stops at the top level: a body that is not a JSON object, including null, throws.
TEST(TmdbListResponse, BodyThatIsNotAnObjectFails)
{
    runTable({
        as<TmdbListResponse>("list", "[]", false),
        as<TmdbListResponse>("list", "3", false),
        as<TmdbListResponse>("list", R"("page")", false),
        as<TmdbListResponse>("list", "null", false),
        as<TmdbListResponse>("list", "not json", false),
    });
}

// Absent or null fields in the fixture stay nullopt, as backdropPath does for the second entry.
TEST(TmdbListResponse, TrendingFixture)
{
    const auto page = decodeTmdbBody<TmdbListResponse>(tmdbFixture("trending_page.json"));
    EXPECT_EQ(page.page, 1);
    ASSERT_EQ(page.results.size(), 2u);
    EXPECT_EQ(page.results[0].id, 603);
    EXPECT_EQ(page.results[0].mediaType, QStringLiteral("movie"));
    EXPECT_EQ(page.results[1].name, QStringLiteral("Game of Thrones"));
    EXPECT_EQ(page.results[1].voteAverage, 8.0);
    EXPECT_FALSE(page.results[1].backdropPath.has_value());
}

// Find needs both result arrays present and non-null, and one undecodable element fails the whole
// body. Suggest entries may lack an id but may not carry one of the wrong type, and "d" must be an
// array.
TEST(TmdbLookups, StrictDecodingTable)
{
    runTable({
        as<TmdbFindResponse>("find", R"({"movie_results":[],"tv_results":[]})", true),
        as<TmdbFindResponse>("find", R"({"movie_results":[]})", false),
        as<TmdbFindResponse>("find", R"({"movie_results":null,"tv_results":[]})", false),
        as<TmdbFindResponse>("find", R"({"movie_results":[{"id":1},{"name":"x"}],"tv_results":[]})", false),
        as<TmdbExternalIds>("external", R"({})", true),
        as<TmdbExternalIds>("external", R"({"imdb_id":123})", false),
        as<TmdbEpisodeIds>("episode ids", R"({})", true),
        as<TmdbEpisodeIds>("episode ids", R"({"id":5,"external_ids":{"imdb_id":null}})", true),
        as<TmdbEpisodeIds>("episode ids", R"({"external_ids":[]})", false),
        as<TmdbEpisodeIds>("episode ids", R"({"id":1.5})", false),
        as<TmdbTvCounts>("counts", R"({})", true),
        as<TmdbTvCounts>("counts", R"({"number_of_seasons":"2"})", false),
        as<TmdbTvCounts>("counts", R"({"seasons":[{"season_number":1},{"name":"no number"}]})", false),
        as<TmdbTvCounts>("counts", R"({"seasons":[{"season_number":null}]})", false),
        as<TmdbEpisodeGroupsResponse>("groups", R"({})", true),
        as<TmdbEpisodeGroupsResponse>("groups", R"({"results":[{"id":"a","type":6},{"id":5}]})", false),
        as<TmdbEpisodeGroupsResponse>("groups", R"({"results":[{"type":"6"}]})", false),
        as<TmdbEpisodeGroupDetail>("group", R"({"groups":[{"order":1,"episodes":[]}]})", true),
        as<TmdbEpisodeGroupDetail>("group", R"({"groups":[{"episodes":[{"season_number":"1"}]}]})", false),
        as<TmdbEpisodeGroupDetail>("group", R"({"groups":[{"order":0.5}]})", false),
        as<ImdbSuggestResponse>("suggest", R"({})", true),
        as<ImdbSuggestResponse>("suggest", R"({"d":[{"id":"tt1"},{}]})", true),
        as<ImdbSuggestResponse>("suggest", R"({"d":[{"id":"tt1"},{"id":5}]})", false),
        as<ImdbSuggestResponse>("suggest", R"({"d":"tt1"})", false),
        as<ImdbSuggestResponse>("suggest", R"([])", false),
    });
}

TEST(TmdbLookups, FixturesDecode)
{
    const auto find = decodeTmdbBody<TmdbFindResponse>(tmdbFixture("find.json"));
    EXPECT_TRUE(find.movieResults.empty());
    ASSERT_EQ(find.tvResults.size(), 1u);
    EXPECT_EQ(find.tvResults[0].id, 1399);

    const auto counts = decodeTmdbBody<TmdbTvCounts>(tmdbFixture("tv_detail.json"));
    EXPECT_EQ(counts.numberOfSeasons, 2);
    EXPECT_EQ(counts.numberOfEpisodes, 20);
    ASSERT_TRUE(counts.seasons.has_value());
    EXPECT_EQ(counts.seasons->size(), 3u);

    const auto groups = decodeTmdbBody<TmdbEpisodeGroupsResponse>(tmdbFixture("episode_groups.json"));
    ASSERT_TRUE(groups.results.has_value());
    ASSERT_EQ(groups.results->size(), 2u);
    EXPECT_EQ((*groups.results)[0].type, 6);
    EXPECT_EQ((*groups.results)[0].episodeCount, 24);
    EXPECT_EQ((*groups.results)[0].id, QStringLiteral("5b11ba820e0a265847002c6e"));

    const auto group = decodeTmdbBody<TmdbEpisodeGroupDetail>(tmdbFixture("episode_group.json"));
    ASSERT_TRUE(group.groups.has_value());
    ASSERT_EQ(group.groups->size(), 2u);
    const auto& second = (*group.groups)[1];
    EXPECT_EQ(second.order, 2);
    ASSERT_TRUE(second.episodes.has_value());
    EXPECT_EQ((*second.episodes)[0].episodeNumber, 13);

    const auto suggest = decodeTmdbBody<ImdbSuggestResponse>(tmdbFixture("suggest.json"));
    ASSERT_TRUE(suggest.d.has_value());
    ASSERT_EQ(suggest.d->size(), 3u);
    EXPECT_EQ((*suggest.d)[0].qid, QStringLiteral("movie"));
    EXPECT_FALSE((*suggest.d)[1].qid.has_value());

    // A null imdb_id inside present external_ids leaves the container present with the id absent,
    // while omitting external_ids entirely leaves the container absent.
    const auto ids = decodeTmdbBody<TmdbEpisodeIds>(R"({"id":63056,"external_ids":{"imdb_id":null}})");
    ASSERT_TRUE(ids.externalIds.has_value());
    EXPECT_FALSE(ids.externalIds->imdbId.has_value());
    EXPECT_FALSE(decodeTmdbBody<TmdbEpisodeIds>(R"({"id":1})").externalIds.has_value());
}

// Details need an integer id. Nested records keep their own required fields: a genre needs a
// non-null name, a logo a non-null file_path, a cast member an id. translations must be an object
// wrapping an array. A null body fails for a plain struct but decodes as empty for std::optional
// of it.
TEST(TmdbDetails, StrictDecodingTable)
{
    runTable({
        as<TmdbMovieDetail>("movie", R"({"id":1})", true),
        as<TmdbMovieDetail>("movie", R"({})", false),
        as<TmdbMovieDetail>("movie", R"({"id":null})", false),
        as<TmdbMovieDetail>("movie", R"({"id":"1"})", false),
        as<TmdbMovieDetail>("movie", R"({"id":1,"runtime":null})", true),
        as<TmdbMovieDetail>("movie", R"({"id":1,"runtime":"90"})", false),
        as<TmdbMovieDetail>("movie", R"({"id":1,"vote_average":7})", true),
        as<TmdbMovieDetail>("movie", R"({"id":1,"genres":[{"id":1,"name":"a"},{"id":2}]})", false),
        as<TmdbMovieDetail>("movie", R"({"id":1,"genres":[{"id":1,"name":null}]})", false),
        as<TmdbMovieDetail>("movie", R"({"id":1,"images":{"logos":[{"file_path":null}]}})", false),
        as<TmdbMovieDetail>("movie", R"({"id":1,"images":{"logos":[{"file_path":"/a.png"}]}})", true),
        as<TmdbMovieDetail>("movie", R"({"id":1,"images":{"posters":[{"file_path":"/a","iso_639_1":1}]}})", false),
        as<TmdbMovieDetail>("movie", R"({"id":1,"credits":{"cast":[{"id":1},{"name":"no id"}]}})", false),
        as<TmdbMovieDetail>("movie", R"({"id":1,"credits":{"cast":[{"id":1,"order":null}]}})", true),
        as<TmdbMovieDetail>("movie", R"({"id":1,"translations":{"translations":[{},{"data":{}}]}})", true),
        as<TmdbMovieDetail>("movie", R"({"id":1,"translations":[{}]})", false),
        as<TmdbMovieDetail>("movie", R"({"id":1,"external_ids":"tt1"})", false),
        as<TmdbMovieDetail>("movie", "null", false),
        as<TmdbTvDetail>("tv", R"({"id":1,"seasons":[{"season_number":1},{"name":"no number"}]})", false),
        as<TmdbTvDetail>("tv", R"({"id":1,"episode_run_time":[45.5]})", false),
        as<TmdbTvDetail>("tv", R"({"id":1,"episode_run_time":[]})", true),
        as<TmdbTvDetail>("tv", R"({"name":"no id"})", false),
        as<TmdbSeasonDetail>("season", R"({})", true),
        as<TmdbSeasonDetail>("season", R"({"episodes":[{},{"runtime":"45"}]})", false),
        as<TmdbSeasonDetail>("season", R"([])", false),
        as<TmdbSeasonEpisode>("episode", R"({})", true),
        as<TmdbSeasonEpisode>("episode", "null", false),
        as<std::optional<TmdbSeasonEpisode>>("optional episode", "null", true),
        as<std::optional<TmdbSeasonEpisode>>("optional episode", R"({"episode_number":"1"})", false),
        as<std::optional<TmdbSeasonEpisode>>("optional episode", "[]", false),
    });
}

TEST(TmdbDetails, AbsentEmptyAndRenamedKeys)
{
    // Keys match only their exact snake_case wire names, so "originalTitle" and "Runtime" are
    // ignored and both fields stay empty.
    const auto movie = decodeTmdbBody<TmdbMovieDetail>(R"({"id":1,"originalTitle":"x","Runtime":5})");
    EXPECT_EQ(movie.id, 1);
    EXPECT_FALSE(movie.originalTitle.has_value());
    EXPECT_FALSE(movie.runtime.has_value());
    EXPECT_FALSE(movie.genres.has_value());
    EXPECT_FALSE(movie.credits.has_value());

    const auto tv = decodeTmdbBody<TmdbTvDetail>(R"({"id":2,"episode_run_time":[],"tagline":""})");
    ASSERT_TRUE(tv.episodeRunTime.has_value());
    EXPECT_TRUE(tv.episodeRunTime->empty());
    ASSERT_TRUE(tv.tagline.has_value());
    EXPECT_TRUE(tv.tagline->isEmpty());

    // For an optional record, null gives nullopt while {} gives a present record whose fields are
    // all empty.
    const auto none = decodeTmdbBody<std::optional<TmdbSeasonEpisode>>("null");
    EXPECT_FALSE(none.has_value());
    const auto empty = decodeTmdbBody<std::optional<TmdbSeasonEpisode>>("{}");
    ASSERT_TRUE(empty.has_value());
    EXPECT_FALSE(empty->episodeNumber.has_value());
    EXPECT_FALSE(empty->name.has_value());

    // A season number of 0 is a real value and decodes as 0, not as absent.
    const auto season = decodeTmdbBody<TmdbSeasonDetail>(R"({"season_number":0})");
    EXPECT_FALSE(season.episodes.has_value());
    EXPECT_EQ(season.seasonNumber, 0);
}

TEST(TmdbDetails, FixturesDecode)
{
    const auto movie = decodeTmdbBody<TmdbMovieDetail>(tmdbFixture("movie_detail.json"));
    EXPECT_EQ(movie.id, 27205);
    ASSERT_TRUE(movie.images && movie.images->logos);
    EXPECT_EQ(movie.images->logos->size(), 3u);
    EXPECT_FALSE((*movie.images->logos)[0].iso6391.has_value());
    ASSERT_TRUE(movie.credits && movie.credits->cast);
    EXPECT_FALSE((*movie.credits->cast)[1].order.has_value());
    ASSERT_TRUE(movie.translations && movie.translations->translations);
    EXPECT_EQ(movie.translations->translations->size(), 3u);

    const auto tv = decodeTmdbBody<TmdbTvDetail>(tmdbFixture("tv_detail.json"));
    ASSERT_TRUE(tv.seasons.has_value());
    EXPECT_EQ((*tv.seasons)[2].seasonNumber, 2);
    EXPECT_FALSE((*tv.seasons)[2].episodeCount.has_value());

    const auto season = decodeTmdbBody<TmdbSeasonDetail>(tmdbFixture("season.json"));
    ASSERT_TRUE(season.episodes.has_value());
    ASSERT_EQ(season.episodes->size(), 2u);
    EXPECT_EQ((*season.episodes)[0].runtime, 62);
    EXPECT_FALSE((*season.episodes)[1].runtime.has_value());
    EXPECT_FALSE((*season.episodes)[1].stillPath.has_value());
}

// Arrays, objects whose "id" holds the next object, and unclosed braces, each 200000 levels deep,
// must throw TmdbDecodeError instead of overflowing the stack.
TEST(TmdbDocument, DeeplyNestedBodiesFailWithoutExhaustingTheStack)
{
    const int depth = 200000;
    const QByteArray arrays = QByteArray(depth, '[') + QByteArray(depth, ']');
    EXPECT_THROW((void)decodeTmdbBody<TmdbListResponse>(arrays), TmdbDecodeError);
    QByteArray objects;
    for (int i = 0; i < depth; ++i) objects += "{\"id\":";
    objects += "1";
    objects += QByteArray(depth, '}');
    EXPECT_THROW((void)decodeTmdbBody<TmdbMovieDetail>(objects), TmdbDecodeError);
    EXPECT_THROW((void)decodeTmdbBody<TmdbMovieDetail>(QByteArray(depth, '{')), TmdbDecodeError);
    // Refused for what it is, before any reader walks it.
    for (const auto& body : {arrays, objects}) {
        try {
            (void)decodeTmdbBody<TmdbMovieDetail>(body);
        } catch (const TmdbDecodeError& e) {
            EXPECT_NE(std::string(e.what()).find("JSON nested deeper than 128 levels"), std::string::npos) << e.what();
        }
    }
}
