/*
 * Checks that DiscoverSpec equality and hashing cover every field, that tmdbIsoDate shifts a UTC
 * moment by whole calendar days and prints ISO digits whatever the default locale, and that the
 * Genres table holds seventeen fixed entries in a set order. The equality test copies one sample
 * spec from sampleSpec and changes a single field in each copy.
 */
#include "app/Data/Tmdb/DiscoverSpec.h"
#include "app/Data/Tmdb/Genres.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QTimeZone>

#include <functional>
#include <set>
#include <unordered_set>

using namespace vezl;

namespace {

// Sets most fields to non-default values, so each change below moves a field away from a known
// value. Companies, networks and voteCeiling keep their defaults, so setting them also counts as a
// change.
DiscoverSpec sampleSpec()
{
    DiscoverSpec spec;
    spec.type = ContentType::tv;
    spec.genres = {16, 35};
    spec.genreMode = DiscoverSpec::GenreMode::any;
    spec.originalLanguage = QStringLiteral("ja");
    spec.keywords = {210024};
    spec.watchProvider = 8;
    spec.sortBy = QStringLiteral("popularity.desc");
    spec.voteFloor = 100;
    spec.ratingFloor = 7.2;
    spec.releasedFrom = QStringLiteral("1990-01-01");
    spec.releasedTo = QStringLiteral("1999-12-31");
    return spec;
}

} // namespace

TEST(DiscoverSpec, EveryFieldTakesPartInEquality)
{
    const DiscoverSpec base = sampleSpec();
    // Each lambda changes exactly one field. Swapping the two genres must still make the spec
    // unequal, so genres compare as an ordered sequence, not as a set.
    const std::function<void(DiscoverSpec&)> changes[] = {
        [](DiscoverSpec& s) { s.genreMode = DiscoverSpec::GenreMode::all; },
        [](DiscoverSpec& s) { s.type = ContentType::movie; },
        [](DiscoverSpec& s) {
            s.genres = {35, 16};
        },
        [](DiscoverSpec& s) { s.originalLanguage = QString(); },
        [](DiscoverSpec& s) { s.keywords.clear(); },
        [](DiscoverSpec& s) { s.companies = {420}; },
        [](DiscoverSpec& s) { s.networks = {213}; },
        [](DiscoverSpec& s) { s.watchProvider = std::nullopt; },
        [](DiscoverSpec& s) { s.sortBy = QStringLiteral("vote_average.desc"); },
        [](DiscoverSpec& s) { s.voteFloor = 300; },
        [](DiscoverSpec& s) { s.voteCeiling = 2000; },
        [](DiscoverSpec& s) { s.ratingFloor = std::nullopt; },
        [](DiscoverSpec& s) { s.releasedFrom = std::nullopt; },
        [](DiscoverSpec& s) { s.releasedTo = QStringLiteral("2000-12-31"); },
    };
    // The set keeps one entry per distinct spec. A final size of 15 means the base and all
    // fourteen changed specs are pairwise unequal, not just each unequal to the base.
    std::unordered_set<DiscoverSpec> set{base};
    int index = 0;
    for (const auto& change : changes) {
        DiscoverSpec other = base;
        change(other);
        // index counts the changes, so a failure names the lambda that had no effect.
        EXPECT_FALSE(other == base) << "change " << index++;
        set.insert(other);
    }
    EXPECT_EQ(set.size(), 15u);
    EXPECT_TRUE(sampleSpec() == base);
    // Two separately built equal specs must hash alike, as std::unordered_set needs.
    EXPECT_EQ(std::hash<DiscoverSpec>{}(sampleSpec()), std::hash<DiscoverSpec>{}(base));
}

TEST(TmdbIsoDate, MovesByCalendarDays)
{
    struct Case {
        int days;
        QDate from;
        const char* expected;
    };
    // The cases cover a negative shift, zero, a year end, a leap day, and a year below 1000 that
    // must still print with four digits. Going back 365 days lands one day after the same calendar
    // day a year earlier, because the year crossed has 366 days.
    const Case cases[] = {
        {-90, QDate(2025, 3, 10), "2024-12-10"}, {0, QDate(2025, 3, 7), "2025-03-07"},
        {1, QDate(2024, 12, 31), "2025-01-01"},  {1, QDate(2024, 2, 28), "2024-02-29"},
        {-365, QDate(2025, 1, 1), "2024-01-02"}, {30, QDate(999, 12, 15), "1000-01-14"},
    };
    for (const auto& c : cases) {
        // Noon UTC keeps the moment twelve hours from either midnight, so a zone shift of under
        // twelve hours would not change the day.
        const QDateTime now(c.from, QTime(12, 0), QTimeZone::utc());
        EXPECT_EQ(tmdbIsoDate(c.days, now), QString::fromLatin1(c.expected)) << c.days;
    }
}

// Reads tmdbIsoDate(0) under an Arabic default locale. It must give ten characters of ASCII digits
// and hyphens, which a locale-formatted date would not.
TEST(TmdbIsoDate, TodayInAnArabicLocaleHasWesternDigits)
{
    // Keeps the current default so it is restored before the ASSERT below can return early.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::SaudiArabia));
    const QString today = tmdbIsoDate(0);
    const QString expected = QDate::currentDate().toString(Qt::ISODate);
    QLocale::setDefault(saved);
    if (today != expected) {
        // Midnight passed between the two reads.
        EXPECT_EQ(today, QDate::currentDate().addDays(-1).toString(Qt::ISODate));
    }
    ASSERT_EQ(today.size(), 10);
    for (const QChar c : today) EXPECT_TRUE(c == u'-' || (c >= u'0' && c <= u'9')) << today.toStdString();
}

// Genres::all must hand back one shared table of seventeen unique ids in a fixed order, each with
// an opaque accent and a non-empty Arabic name.
TEST(Genres, SeventeenFilmGenresInOrder)
{
    const auto& all = Genres::all();
    ASSERT_EQ(all.size(), 17u);
    std::set<std::int64_t> ids;
    for (const auto& entry : all) {
        ids.insert(entry.id);
        EXPECT_EQ(entry.accent.alpha(), 255);
        EXPECT_FALSE(entry.nameAr.isEmpty());
    }
    EXPECT_EQ(ids.size(), 17u);
    // Index 2 holds id 16 and index 13 holds id 878, matching the two name checks below.
    const std::int64_t order[] = {28, 12, 16, 35, 80, 99, 18, 10751, 14, 36, 27, 9648, 10749, 878, 53, 10752, 37};
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].id, order[i]) << i;
    EXPECT_EQ(all[2].nameAr, QString::fromUtf8("أنيميشن"));
    EXPECT_EQ(all[13].nameAr, QString::fromUtf8("خيال علمي"));
    EXPECT_EQ(all[0].accent, QColor(179, 38, 30));
    EXPECT_EQ(all[16].accent, QColor(142, 106, 53));
    // The same address on a second call shows that all() returns a reference to one table, not a
    // fresh copy.
    EXPECT_EQ(&Genres::all(), &all);

    // Changing the blue component by one shows that the accent takes part in GenreEntry equality.
    GenreEntry other = all[0];
    EXPECT_TRUE(other == all[0]);
    other.accent = QColor(179, 38, 31);
    EXPECT_FALSE(other == all[0]);
}
