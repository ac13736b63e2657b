#include "app/Data/Tmdb/TmdbDocument.h"
#include "app/Data/Tmdb/TmdbImageUrl.h"
#include "app/Data/Tmdb/TmdbListItem.h"
#include "app/Data/Tmdb/TmdbMovieDetail.h"
#include "app/Data/Tmdb/TmdbTvDetail.h"
#include "tests/app/Data/Tmdb/TmdbFixtures.h"

#include <gtest/gtest.h>

#include <string>

using namespace vezl;
using vezl::test::tmdbFixture;

namespace {

// Wraps the library's image base constant, so expected addresses are built exactly as the code
// under test builds them.
QString base() { return QString::fromLatin1(kTmdbImageBase); }

// Returns an already-engaged optional, so table rows can mix present strings with std::nullopt in
// the same column.
std::optional<QString> text(const char* s) { return QString::fromUtf8(s); }

// Quotes a present string and prints "(absent)" otherwise, so failure output tells an empty path
// apart from a missing one.
std::string show(const std::optional<QString>& s)
{
    return s ? "\"" + s->toStdString() + "\"" : std::string("(absent)");
}

} // namespace

TEST(TmdbImageUrl, BuildsAndRepointsAddresses)
{
    struct Case {
        const char* size;
        std::optional<QString> path;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"w342", std::nullopt, std::nullopt},
        {"w342", QString(), std::nullopt},
        {"w185", text("abc.jpg"), base() + "w185/abc.jpg"},
        {"w185", text("/abc.jpg"), base() + "w185/abc.jpg"},
        {"w300", text("https://cdn.example/t/p/original/x.png"), text("https://cdn.example/t/p/w300/x.png")},
        {"w300", text("https://cdn.example/t/p/w92/a/t/p/w500/x.png"),
         text("https://cdn.example/t/p/w300/a/t/p/w300/x.png")},
        {"w300", text("https://cdn.example/t/p/x.png"), text("https://cdn.example/t/p/x.png")},
        {"w300", text("https://cdn.example/img/x.png"), text("https://cdn.example/img/x.png")},
        {"w300", text("HTTPS://cdn.example/t/p/original/x.png"),
         base() + "w300/HTTPS://cdn.example/t/p/original/x.png"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(buildImageUrl(QString::fromLatin1(c.size), c.path), c.expected) << c.size << " " << show(c.path);
    }
}

TEST(TmdbListItemMapping, TitleAndYearRules)
{
    struct Case {
        const char* body;
        const char* title;
        std::optional<QString> originalTitle;
        std::optional<std::int64_t> year;
    };
    // Title rules: a present "title" wins even when empty (row 1 ignores "N"), then "name", then
    // the original title. originalTitle prefers "original_title" over "original_name". The year
    // comes from "release_date" if present, even when empty (row 6 never reaches
    // "first_air_date"). Its first four characters must parse as a signed integer: "+201" gives
    // 201 and "-200" gives -200. Three characters, "+-20", an inner space or letters give no year.
    const Case cases[] = {
        {R"({"id":1,"title":"","name":"N"})", "", std::nullopt, std::nullopt},
        {R"({"id":1,"original_name":"ON"})", "ON", text("ON"), std::nullopt},
        {R"({"id":1})", "", std::nullopt, std::nullopt},
        {R"({"id":1,"name":"N","original_title":"OT","original_name":"ON"})", "N", text("OT"), std::nullopt},
        {R"({"id":1,"title":"T","release_date":"2019-03-01"})", "T", std::nullopt, 2019},
        {R"({"id":1,"release_date":"","first_air_date":"2010-01-01"})", "", std::nullopt, std::nullopt},
        {R"({"id":1,"first_air_date":"2010-01-01"})", "", std::nullopt, 2010},
        {R"({"id":1,"release_date":"201"})", "", std::nullopt, std::nullopt},
        {R"({"id":1,"release_date":"2019"})", "", std::nullopt, 2019},
        {R"({"id":1,"release_date":"abcd-01-01"})", "", std::nullopt, std::nullopt},
        {R"({"id":1,"release_date":"+201-01"})", "", std::nullopt, 201},
        {R"({"id":1,"release_date":"-200-01"})", "", std::nullopt, -200},
        {R"({"id":1,"release_date":"+-20-01"})", "", std::nullopt, std::nullopt},
        {R"({"id":1,"release_date":"20 9-01"})", "", std::nullopt, std::nullopt},
        {"{\"id\":1,\"release_date\":\"\xD9\xA2\xD9\xA0\xD9\xA1\xD9\xA9-01-01\"}", "", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The tv argument does not change title or year handling; the same rules hold for either
        // content type.
        const ListItem item = decodeTmdbBody<TmdbListItem>(c.body).toDomain(ContentType::tv);
        EXPECT_EQ(item.title, QString::fromUtf8(c.title)) << c.body;
        EXPECT_EQ(item.originalTitle, c.originalTitle) << c.body;
        EXPECT_EQ(item.releaseYear, c.year) << c.body;
    }
}

TEST(TmdbListItemMapping, FieldsFromAFilmEntry)
{
    // A film entry whose "media_type" contradicts the type the caller passes; the backdrop path
    // has no leading slash, to check it is joined the same way.
    const auto page = decodeTmdbBody<TmdbListItem>(
        R"({"id":603,"title":"The Matrix","media_type":"tv","poster_path":"/p.jpg","backdrop_path":"b.jpg",
            "vote_average":8.2,"genre_ids":[28,878],"overview":"o"})");
    const ListItem item = page.toDomain(ContentType::movie);
    EXPECT_EQ(item.tmdbId, 603);
    EXPECT_EQ(item.type, ContentType::movie); // the caller decides, not "media_type"
    // Posters are built at w342 and backdrops at w1280.
    EXPECT_EQ(item.posterUrl, base() + "w342/p.jpg");
    EXPECT_EQ(item.backdropUrl, base() + "w1280/b.jpg");
    EXPECT_EQ(item.rating, 8.2);
    EXPECT_EQ(item.genreIds, (std::vector<std::int64_t>{28, 878}));
    EXPECT_EQ(item.overview, text("o"));

    // An entry with only an id maps to an empty genre list and absent poster and rating, not to
    // default values.
    const ListItem bare = decodeTmdbBody<TmdbListItem>(R"({"id":1})").toDomain(ContentType::movie);
    EXPECT_TRUE(bare.genreIds.empty());
    EXPECT_FALSE(bare.posterUrl.has_value());
    EXPECT_FALSE(bare.rating.has_value());
}

TEST(TmdbMovieMapping, FixtureGivesEnglishTitleArabicLogoAndBilledCast)
{
    const MovieDetail movie = decodeTmdbBody<TmdbMovieDetail>(tmdbFixture("movie_detail.json")).toDomain();
    EXPECT_EQ(movie.tmdbId, 27205);
    EXPECT_EQ(movie.imdbId, text("tt1375666"));
    EXPECT_EQ(movie.title, "Inception"); // en-US wins over the earlier en-GB
    EXPECT_EQ(movie.originalTitle, text("Inception"));
    // The logo is taken at size w300; which language wins is traced in LogoChoiceAndCastLimit.
    EXPECT_EQ(movie.logoUrl, base() + "w300/logo-ar.png");
    EXPECT_FALSE(movie.tagline.has_value()); // present but empty
    EXPECT_EQ(movie.runtime, 148);
    EXPECT_EQ(movie.releaseYear, 2010);
    EXPECT_EQ(movie.releaseDate, text("2010-07-15"));
    EXPECT_EQ(movie.rating, 8.4);
    ASSERT_EQ(movie.genres.size(), 2u);
    EXPECT_EQ(movie.genres[1].id, 878);
    // The three cast entries come out in ascending "order", not in document order.
    ASSERT_EQ(movie.cast.size(), 3u);
    // orders [5, absent, 2]: absent counts as 0
    EXPECT_EQ(movie.cast[0].id, 24045);
    EXPECT_EQ(movie.cast[1].id, 27578);
    EXPECT_EQ(movie.cast[2].id, 6193);
    // A billed member with no character or profile keeps both absent instead of empty strings.
    EXPECT_FALSE(movie.cast[0].character.has_value());
    EXPECT_FALSE(movie.cast[0].profileUrl.has_value());
    EXPECT_EQ(movie.cast[1].profileUrl, base() + "w185/ell.jpg");
    EXPECT_EQ(movie.cast[2].character, text("Cobb"));
}

TEST(TmdbMovieMapping, EnglishTitleChoice)
{
    struct Case {
        const char* body;
        const char* title;
    };
    // English title choice: en-US beats en-GB whatever their order, and translated titles are
    // trimmed. A whitespace-only translated title falls to "original_title", but an absent one
    // falls to the translation's "name". Then come "original_title" and "title", both trimmed,
    // including U+3000 and U+00A0. The language code must match in lower case, so "EN" yields an
    // empty title. A translation without "data" falls through to the top-level title.
    const Case cases[] = {
        {R"({"id":1,"translations":{"translations":[
            {"iso_639_1":"en","iso_3166_1":"GB","data":{"title":"A"}},
            {"iso_639_1":"en","iso_3166_1":"US","data":{"title":"B"}}]}})",
         "B"},
        {R"({"id":1,"translations":{"translations":[{"iso_639_1":"en","iso_3166_1":"GB","data":{"title":" A\t"}}]}})",
         "A"},
        {R"({"id":1,"original_title":"Orig","title":"Ar","translations":{"translations":[
            {"iso_639_1":"en","iso_3166_1":"US","data":{"title":"   ","name":"Name"}}]}})",
         "Orig"},
        {R"({"id":1,"original_title":"Orig","translations":{"translations":[
            {"iso_639_1":"en","iso_3166_1":"US","data":{"name":"Name"}}]}})",
         "Name"},
        {R"({"id":1,"original_title":"  ","title":" Ar "})", "Ar"},
        {R"({"id":1,"original_title":"\u3000Orig\u00a0"})", "Orig"},
        {R"({"id":1,"original_title":"\nOrig"})", "\nOrig"},
        {R"({"id":1,"translations":{"translations":[{"iso_639_1":"EN","iso_3166_1":"US","data":{"title":"X"}}]}})", ""},
        {R"({"id":1,"translations":{"translations":[{"iso_639_1":"en","iso_3166_1":"US"}]},"title":"T"})", "T"},
        {R"({"id":1})", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeTmdbBody<TmdbMovieDetail>(c.body).toDomain().title, QString::fromUtf8(c.title)) << c.body;
    }
}

TEST(TmdbMovieMapping, LogoChoiceAndCastLimit)
{
    struct Case {
        const char* logos;
        std::optional<QString> expected;
    };
    // Logo preference: Arabic first, then English, otherwise the first logo in the list, even when
    // that one carries another language such as "fr". An empty list gives no logo.
    const Case cases[] = {
        {R"([{"file_path":"/n.png"},{"file_path":"/e.png","iso_639_1":"en"},{"file_path":"/a.png","iso_639_1":"ar"}])",
         base() + "w300/a.png"},
        {R"([{"file_path":"/n.png"},{"file_path":"/e.png","iso_639_1":"en"}])", base() + "w300/e.png"},
        {R"([{"file_path":"/f.png","iso_639_1":"fr"},{"file_path":"/n.png"}])", base() + "w300/f.png"},
        {R"([])", std::nullopt},
    };
    for (const auto& c : cases) {
        // Splices each logos array into an otherwise minimal movie body.
        const std::string body = std::string(R"({"id":1,"images":{"logos":)") + c.logos + "}}";
        EXPECT_EQ(decodeTmdbBody<TmdbMovieDetail>(QByteArray::fromStdString(body)).toDomain().logoUrl, c.expected)
            << c.logos;
    }

    // Twenty cast members with id 100+i and order 19-i, so document order is the reverse of
    // billing order. Only the twelve lowest orders are kept: id 119 (order 0) first and id 108
    // (order 11, i = 8) last.
    std::string cast;
    for (int i = 0; i < 20; ++i) {
        if (i) cast += ",";
        cast += R"({"id":)" + std::to_string(100 + i) + R"(,"order":)" + std::to_string(19 - i) + "}";
    }
    const auto movie =
        decodeTmdbBody<TmdbMovieDetail>(QByteArray::fromStdString(R"({"id":1,"credits":{"cast":[)" + cast + "]}}"))
            .toDomain();
    ASSERT_EQ(movie.cast.size(), 12u);
    EXPECT_EQ(movie.cast.front().id, 119); // order 0
    EXPECT_EQ(movie.cast.back().id, 108);  // order 11
    // A cast member without "name" maps to an empty name.
    EXPECT_TRUE(movie.cast.front().name.isEmpty());
}

TEST(TmdbTvMapping, FixtureKeepsRegularSeasonsInDocumentOrder)
{
    const TvDetail tv = decodeTmdbBody<TmdbTvDetail>(tmdbFixture("tv_detail.json")).toDomain();
    EXPECT_EQ(tv.title, "Game of Thrones"); // en-US "name" after a null "title"
    EXPECT_EQ(tv.originalTitle, text("Game of Thrones"));
    EXPECT_EQ(tv.imdbId, text("tt0944947"));
    EXPECT_EQ(tv.tagline, text("Winter is coming."));
    EXPECT_EQ(tv.logoUrl, base() + "w300/logo-en.png");
    EXPECT_EQ(tv.episodeRuntime, 60);
    EXPECT_EQ(tv.firstAirYear, 2011);
    EXPECT_EQ(tv.rating, 8.0);
    // No credits in the document means an empty cast list.
    EXPECT_TRUE(tv.cast.empty());
    // Only two seasons survive, kept in the order the document lists them.
    ASSERT_EQ(tv.seasons.size(), 2u);
    EXPECT_EQ(tv.seasons[0].seasonNumber, 1);
    EXPECT_EQ(tv.seasons[0].episodeCount, 10);
    EXPECT_EQ(tv.seasons[0].airYear, 2011);
    EXPECT_EQ(tv.seasons[0].posterUrl, base() + "w342/s1.jpg");
    EXPECT_EQ(tv.seasons[1].seasonNumber, 2);
    // A season with only its number maps to an empty name, zero episodes, and absent poster and
    // air year.
    EXPECT_TRUE(tv.seasons[1].name.isEmpty());
    EXPECT_EQ(tv.seasons[1].episodeCount, 0);
    EXPECT_FALSE(tv.seasons[1].posterUrl.has_value());
    EXPECT_FALSE(tv.seasons[1].airYear.has_value());
}

TEST(TmdbTvMapping, SeasonOrderRuntimeAndIds)
{
    // Season -1 is dropped and the others keep document order (2 before 1) rather than being
    // sorted. An empty "episode_run_time" gives no runtime, and with no external ids the IMDb id
    // is absent.
    const TvDetail reversed =
        decodeTmdbBody<TmdbTvDetail>(
            R"({"id":1,"seasons":[{"season_number":2},{"season_number":-1},{"season_number":1}],"episode_run_time":[]})")
            .toDomain();
    ASSERT_EQ(reversed.seasons.size(), 2u);
    EXPECT_EQ(reversed.seasons[0].seasonNumber, 2);
    EXPECT_EQ(reversed.seasons[1].seasonNumber, 1);
    EXPECT_FALSE(reversed.episodeRuntime.has_value());
    EXPECT_FALSE(reversed.imdbId.has_value());

    // With several runtimes the first (45) is used, and "name" is trimmed like a movie title.
    const TvDetail two = decodeTmdbBody<TmdbTvDetail>(R"({"id":1,"episode_run_time":[45,50],"name":" N "})").toDomain();
    EXPECT_EQ(two.episodeRuntime, 45);
    EXPECT_EQ(two.title, "N");
}
