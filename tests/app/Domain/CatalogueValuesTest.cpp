/*
 * Pins down the value rules of the catalogue types: ContentType's exact raw text and its JSON
 * form, and field-by-field equality for ListItem, MovieDetail, TvDetail and StreamRequest. Each
 * test edits a copy of one baseline value and checks that equality and std::hash agree. That
 * includes cases plain bitwise or codepoint comparison would split: negative zero and canonically
 * equivalent Unicode text. A NaN rating makes an item unequal to its own copy.
 */
#include "app/Domain/ContentType.h"
#include "app/Domain/ListItem.h"
#include "app/Domain/MovieDetail.h"
#include "app/Domain/StreamRequest.h"
#include "app/Domain/TvDetail.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <unordered_set>

using namespace vezl;

namespace {

// The baseline every ListItem test copies and then changes.
ListItem sampleItem()
{
    ListItem item;
    item.tmdbId = 603;
    item.type = ContentType::movie;
    item.title = QStringLiteral("The Matrix");
    item.originalTitle = QStringLiteral("The Matrix");
    item.posterUrl = QStringLiteral("https://image.example/t/p/w342/a.jpg");
    item.releaseYear = 1999;
    item.rating = 8.2;
    item.genreIds = {28, 878};
    return item;
}

// Uses the std::hash specialisation of the type, the same one unordered containers use.
template <typename T>
std::size_t hashOf(const T& value)
{
    return std::hash<T>{}(value);
}

} // namespace

TEST(ContentType, RawValuesAreExactAndCaseSensitive)
{
    struct Case {
        const char* raw;
        std::optional<ContentType> expected;
    };
    // Only the exact lowercase texts map to a type; a change of case, a leading space, the empty
    // text or a synonym gives nullopt.
    const Case cases[] = {
        {"movie", ContentType::movie}, {"tv", ContentType::tv}, {"Movie", std::nullopt},  {"TV", std::nullopt},
        {" tv", std::nullopt},         {"", std::nullopt},      {"series", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(contentTypeFromRaw(QString::fromUtf8(c.raw)), c.expected) << c.raw;
    }
    EXPECT_EQ(toRaw(ContentType::movie), "movie");
    EXPECT_EQ(toRaw(ContentType::tv), "tv");
}

TEST(ContentType, JsonIsTheRawTextAndOtherTextFails)
{
    EXPECT_EQ(nlohmann::json(ContentType::tv).dump(), "\"tv\"");
    EXPECT_EQ(nlohmann::json::parse("\"movie\"").get<ContentType>(), ContentType::movie);
    // Wrong case, other words, numbers, null and arrays all throw nlohmann::json::exception.
    for (const char* bad : {"\"Movie\"", "\"TV\"", "\"film\"", "1", "null", "[\"tv\"]"}) {
        EXPECT_THROW(nlohmann::json::parse(bad).get<ContentType>(), nlohmann::json::exception) << bad;
    }
}

TEST(ListItem, IdentityNamesTypeAndTitleId)
{
    ListItem film = sampleItem();
    ListItem series = film;
    series.type = ContentType::tv;
    // The id is the raw type and the tmdb id joined by a colon; a negative id keeps its sign.
    EXPECT_EQ(film.id(), "movie:603");
    EXPECT_EQ(series.id(), "tv:603");
    EXPECT_FALSE(film == series);

    ListItem negative = film;
    negative.tmdbId = -7;
    EXPECT_EQ(negative.id(), "movie:-7");
}

TEST(ListItem, EqualityIsFieldByFieldNotIdentity)
{
    const ListItem base = sampleItem();
    // Each change alters one field and keeps type and tmdbId, so the id stays the same while
    // equality fails; reordered genre ids count as a change.
    const std::function<void(ListItem&)> changes[] = {
        [](ListItem& i) { i.rating = 8.3; },
        [](ListItem& i) { i.rating = std::nullopt; },
        [](ListItem& i) {
            i.genreIds = {878, 28};
        },
        [](ListItem& i) { i.genreIds.clear(); },
        [](ListItem& i) { i.title = QStringLiteral("the matrix"); },
        [](ListItem& i) { i.overview = QString(); }, // present-but-empty differs from absent
        [](ListItem& i) { i.releaseYear = 2000; },
        [](ListItem& i) { i.backdropUrl = QStringLiteral("x"); },
    };
    int index = 0;
    for (const auto& change : changes) {
        ListItem other = base;
        change(other);
        EXPECT_EQ(other.id(), base.id());
        EXPECT_FALSE(other == base) << "change " << index;
        ++index;
    }
    EXPECT_TRUE(sampleItem() == base);
    // Two equal values must hash alike.
    EXPECT_EQ(hashOf(sampleItem()), hashOf(base));
}

TEST(ListItem, NotANumberRatingIsNotEqualToItself)
{
    ListItem item = sampleItem();
    item.rating = std::numeric_limits<double>::quiet_NaN();
    const ListItem copy = item;
    // The rating compares as a double, and NaN is unequal to itself, so the item is unequal to its
    // copy.
    EXPECT_FALSE(item == copy);
}

TEST(ListItem, NegativeZeroEqualsZeroAndHashesAlike)
{
    ListItem a = sampleItem();
    ListItem b = a;
    a.rating = 0.0;
    b.rating = -0.0;
    EXPECT_TRUE(a == b);
    // 0.0 == -0.0 holds for doubles, so the hash must treat both as the same value.
    EXPECT_EQ(hashOf(a), hashOf(b));
}

TEST(ListItem, CanonicallyEquivalentTextsAreEqualAndHashAlike)
{
    ListItem composed = sampleItem();
    ListItem decomposed = composed;
    composed.title = QString::fromUtf8("Am\xC3\xA9lie");    // é as one code point
    decomposed.title = QString::fromUtf8("Ame\xCC\x81lie"); // e + combining acute
    // Titles compare by canonical equivalence, so the one-code-point é and e plus combining accent
    // count as the same text.
    EXPECT_TRUE(composed == decomposed);
    EXPECT_EQ(hashOf(composed), hashOf(decomposed));
}

TEST(ListItem, HashSetKeepsDistinctValues)
{
    std::unordered_set<ListItem> set;
    ListItem a = sampleItem();
    ListItem b = a;
    b.type = ContentType::tv;
    ListItem c = a;
    c.genreIds.push_back(12);
    set.insert(a);
    set.insert(b);
    set.insert(c);
    set.insert(sampleItem());
    // a and the fresh sampleItem are equal, so only a, b and c remain.
    EXPECT_EQ(set.size(), 3u);
}

TEST(ListItem, PresenceAndListLengthTakePartInTheHash)
{
    // Without presence markers and list lengths these two would feed the same sequence.
    ListItem a = sampleItem();
    ListItem b = a;
    a.releaseYear = std::nullopt;
    a.rating = std::nullopt;
    b.releaseYear = 1;
    b.rating = std::nullopt;
    // a has no year and b has year 1, both with no rating, and the hashes must still differ.
    EXPECT_NE(hashOf(a), hashOf(b));
}

TEST(MovieDetail, NestedListsCompareElementwiseInOrder)
{
    MovieDetail a;
    a.tmdbId = 1;
    a.title = QStringLiteral("A");
    a.genres = {{28, QStringLiteral("Action")}, {12, QStringLiteral("Adventure")}};
    a.cast = {{5, QStringLiteral("X"), QStringLiteral("Neo"), std::nullopt}};
    MovieDetail b = a;
    EXPECT_TRUE(a == b);
    EXPECT_EQ(hashOf(a), hashOf(b));

    // Genre order counts: swapping the two genres breaks equality.
    std::swap(b.genres[0], b.genres[1]);
    EXPECT_FALSE(a == b);
    b = a;
    b.cast[0].character = std::nullopt;
    EXPECT_FALSE(a == b);
    b = a;
    b.cast.push_back(a.cast[0]);
    EXPECT_FALSE(a == b);
}

TEST(TvDetail, SeasonsTakePartInEquality)
{
    TvDetail a;
    a.tmdbId = 1399;
    a.title = QStringLiteral("GoT");
    // The fields are, in order, number, name, episode count, an absent value and air year 2011.
    a.seasons = {{1, QStringLiteral("S1"), 10, std::nullopt, 2011}};
    TvDetail b = a;
    EXPECT_TRUE(a == b);
    b.seasons[0].episodeCount = 9;
    EXPECT_FALSE(a == b);
    b = a;
    b.seasons[0].airYear = std::nullopt;
    EXPECT_FALSE(a == b);
}

TEST(StreamRequest, EveryFieldTakesPartInEquality)
{
    // Fields in order: type, imdb id, tmdb id, title, season 1, episode 2, subtitle language,
    // subtitle default, and resumeAt 120.
    StreamRequest base{ContentType::tv,
                       QStringLiteral("tt0944947"),
                       1399,
                       QStringLiteral("GoT"),
                       1,
                       2,
                       QStringLiteral("ara"),
                       true,
                       120};
    // Each lambda changes a single field, and every one must break equality.
    const std::function<void(StreamRequest&)> changes[] = {
        [](StreamRequest& r) { r.resumeAt = 121; },
        [](StreamRequest& r) { r.type = ContentType::movie; },
        [](StreamRequest& r) { r.tmdbId = std::nullopt; },
        [](StreamRequest& r) { r.title = QStringLiteral("Game of Thrones"); },
        [](StreamRequest& r) { r.season = 2; },
        [](StreamRequest& r) { r.episode = std::nullopt; },
        [](StreamRequest& r) { r.subLang = QStringLiteral("eng"); },
        [](StreamRequest& r) { r.subDefault = false; },
        [](StreamRequest& r) { r.imdbId = QStringLiteral("tmdb:1399"); },
    };
    for (std::size_t index = 0; index < std::size(changes); ++index) {
        StreamRequest other = base;
        changes[index](other);
        EXPECT_FALSE(other == base) << "change " << index;
    }
    StreamRequest same = base;
    EXPECT_TRUE(same == base);
    EXPECT_EQ(hashOf(same), hashOf(base));
}
