/*
 * Tests ContentFilter's two list filters for TMDB results. sanitizeRail is the plain filter, and
 * sanitizeSearch also asks for some sign that an item is a real title. Helpers build items holding
 * only the fields each case needs, and passesRail reports whether a single item survives. The
 * cases cover term matching across title, names and overview, with its word boundaries and
 * separators. They also cover the adult flag, a fixed list of blocked ids, and that both filters
 * keep input order.
 */
#include "app/Data/Tmdb/ContentFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace vezl;

namespace {

TmdbListItem titled(std::int64_t id, const char* title)
{
    TmdbListItem item;
    item.id = id;
    item.title = QString::fromUtf8(title);
    // A release date is set so that titled items would also meet search's real-title check.
    item.releaseDate = QStringLiteral("2020-01-01");
    return item;
}

std::vector<std::int64_t> idsOf(const std::vector<TmdbListItem>& items)
{
    std::vector<std::int64_t> ids;
    for (const auto& item : items) ids.push_back(item.id);
    return ids;
}

bool passesRail(const TmdbListItem& item) { return ContentFilter::sanitizeRail({item}).size() == 1; }

} // namespace

TEST(ContentFilter, TitlesThatMustAndMustNotPass)
{
    struct Case {
        const char* title;
        bool passes;
    };
    // Matching ignores case, as Milf, MILF and xXx show. A non-letter such as a guillemet counts
    // as a boundary, while an accented letter does not. Longer forms pass only where the case
    // table says so, for example Softcores and swappable.
    const Case cases[] = {
        {"The Matrix", true},
        {"Pornography Today", false}, // no closing boundary on the first terms
        {"pornstar", false},
        {"Eroticism", false},
        {"HENTAI collection", false},
        {"Ecchi Nights", false},
        {"lewdness", false},
        {"Uncensored Cut", false},
        {"Masturbation", false},
        {"Orgasmic", false},
        {"Lustful", false},
        {"Softcore", false},
        {"Softcores", true}, // closing boundary needed
        {"XXX", false},
        {"xXx: Return", false},
        {"Triple XXXL", true},
        {"fan service", false},
        {"fan-service", false},
        {"Fanservice", false},
        {"fan  service", true}, // at most one separator
        {"nukige", false},
        {"Eroge", false},
        {"Orgy", false},
        {"gangbang", false},
        {"Fellatio", false},
        {"Milf", false},
        {"MILF", false},
        {"milfs", true},
        {"Carnal   Desires", false},
        {"Forbidden Desire", false},
        {"Forbidden Desires", true},
        {"Swapping", false},
        {"swappers", false},
        {"Swapper", false},
        {"swappable", true},
        {"Swap Wives", false},
        {"swapped partners", false},
        {"swap couple", false},
        {"swap couplets", true},
        {"스와핑 이야기", false},
        {"부부스와핑", false}, // CJK terms match inside words
        {"スワッピングの夜", false},
        {"新夫婦交換記", false},
        {"فيلم إباحي", false},
        {"الإباحية", false}, // Arabic term inside a longer word
        {"إيروتيكي", false},
        {"Spornography", true}, // the opening boundary holds
        {"Superporn", true},
        {"Eropean Tour", true},
        {"Lewdeville", false},
        {"Sporting Life", true},
        {"Ерот", true},
        {"éporn", true}, // é is a letter, so no word boundary before "porn"
        {"«porn»", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(passesRail(titled(1, c.title)), c.passes) << c.title;
    }
}

TEST(ContentFilter, FieldsJoinWithOneSpace)
{
    TmdbListItem split;
    split.id = 1;
    split.title = QStringLiteral("Carnal");
    split.name = QStringLiteral("Desires");
    EXPECT_FALSE(passesRail(split)); // "\s+" spans the joining space

    TmdbListItem glued;
    glued.id = 2;
    glued.title = QStringLiteral("fan");
    glued.originalName = QStringLiteral("service");
    EXPECT_FALSE(passesRail(glued)); // "[-\s]?" allows that one space

    TmdbListItem noBoundary;
    noBoundary.id = 3;
    noBoundary.title = QStringLiteral("Ex");
    noBoundary.overview = QStringLiteral("xx marks the spot");
    EXPECT_TRUE(passesRail(noBoundary)); // "Ex xx" is not "xxx"

    TmdbListItem overview;
    overview.id = 4;
    overview.title = QStringLiteral("Harmless");
    overview.overview = QStringLiteral("A story with lots of fan-service.");
    EXPECT_FALSE(passesRail(overview));

    // A null title does not stop the name from being checked.
    TmdbListItem emptyFields;
    emptyFields.id = 5;
    emptyFields.title = QString();
    emptyFields.name = QStringLiteral("xxx");
    EXPECT_FALSE(passesRail(emptyFields));
}

TEST(ContentFilter, AdultFlagAndBlockedIds)
{
    TmdbListItem adult = titled(10, "Harmless");
    adult.adult = true;
    TmdbListItem notAdult = titled(11, "Harmless");
    notAdult.adult = false;
    TmdbListItem unknown = titled(12, "Harmless");

    std::vector<TmdbListItem> items{adult, notAdult, unknown};
    // These ids are dropped whatever their titles. 95898, one above the first of them, passes, so
    // ids must match exactly.
    for (std::int64_t blocked : {95897, 233643, 239384, 220369, 264968, 564333, 276880}) {
        items.push_back(titled(blocked, "Harmless"));
    }
    items.push_back(titled(95898, "Harmless"));
    // Only adult set to true drops an item; false and unset both pass. Both filters agree on this
    // and keep input order.
    EXPECT_EQ(idsOf(ContentFilter::sanitizeRail(items)), (std::vector<std::int64_t>{11, 12, 95898}));
    EXPECT_EQ(idsOf(ContentFilter::sanitizeSearch(items)), (std::vector<std::int64_t>{11, 12, 95898}));
    EXPECT_TRUE(ContentFilter::sanitizeRail({}).empty());
    EXPECT_TRUE(ContentFilter::sanitizeSearch({}).empty());
}

TEST(ContentFilter, SearchNeedsASignOfARealTitle)
{
    struct Case {
        const char* name;
        std::function<void(TmdbListItem&)> set;
        bool passes;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // On a fresh item with an overview, each of these counts as a sign of a real title: popularity
    // of at least 0.5, a NaN popularity, any nonzero vote count (even negative), or a non-empty
    // release or first air date. Popularity 0.49 with no votes and no dates does not.
    const Case cases[] = {
        {"overview only, popularity 0.3, no votes",
         [](TmdbListItem& i) {
             i.popularity = 0.3;
             i.voteCount = 0;
         },
         false},
        {"nothing at all", [](TmdbListItem&) {}, false},
        {"popularity exactly 0.5",
         [](TmdbListItem& i) {
             i.popularity = 0.5;
             i.voteCount = 0;
         },
         true},
        {"popularity 0.49", [](TmdbListItem& i) { i.popularity = 0.49; }, false},
        {"popularity not a number", [nan](TmdbListItem& i) { i.popularity = nan; }, true},
        {"one vote",
         [](TmdbListItem& i) {
             i.popularity = 0.3;
             i.voteCount = 1;
         },
         true},
        {"negative votes", [](TmdbListItem& i) { i.voteCount = -1; }, true},
        {"release date", [](TmdbListItem& i) { i.releaseDate = QStringLiteral("2001"); }, true},
        {"empty release date", [](TmdbListItem& i) { i.releaseDate = QString(); }, false},
        {"first air date", [](TmdbListItem& i) { i.firstAirDate = QStringLiteral("2011-04-17"); }, true},
        {"empty first air date",
         [](TmdbListItem& i) {
             i.firstAirDate = QString();
             i.popularity = 0.1;
         },
         false},
    };
    std::vector<TmdbListItem> all;
    std::vector<std::int64_t> expected;
    std::int64_t id = 1;
    for (const auto& c : cases) {
        TmdbListItem item;
        item.id = id;
        item.overview = QStringLiteral("A quiet story.");
        c.set(item);
        EXPECT_EQ(ContentFilter::sanitizeSearch({item}).size() == 1, c.passes) << c.name;
        EXPECT_EQ(ContentFilter::sanitizeRail({item}).size(), 1u) << c.name; // rails do not ask
        all.push_back(item);
        if (c.passes) expected.push_back(id);
        ++id;
    }
    // All items go through one call. The survivors must come back in their input order.
    EXPECT_EQ(idsOf(ContentFilter::sanitizeSearch(all)), expected); // order kept
}
