/*
 * Builds the home rail recipes. Small helpers make a plan with default filters and then set one
 * filter at a time, and each bucket lists its own plans. rotation draws a fixed count from each
 * bucket through pick, shuffles the drawn plans together and appends the provider plans last. Film
 * genre rails take their sort from a random draw of kGenreSorts, and date-bound rails compute
 * their bounds from the instant passed in. The output therefore depends only on the generator and
 * the time given.
 */
#include "app/Data/Tmdb/RailPool.h"

#include "app/Data/Tmdb/Genres.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace vezl {

namespace {

// Sort keys used by many plans; sort strings used only once are written in place.
const QString kPopularity = QStringLiteral("popularity.desc");
const QString kRating = QStringLiteral("vote_average.desc");

// A plan with every filter at its default: all genres must match, nothing else narrows it.
RailPlan plan(QString title, ContentType type, QString sortBy, std::int64_t voteFloor, std::int64_t firstPage,
              std::int64_t lastPage)
{
    RailPlan rail;
    rail.title = std::move(title);
    rail.spec.type = type;
    // Set explicitly, so the two-genre combo plans require both genres.
    rail.spec.genreMode = DiscoverSpec::GenreMode::all;
    rail.spec.sortBy = std::move(sortBy);
    rail.spec.voteFloor = voteFloor;
    rail.pageRange = {firstPage, lastPage};
    // On for every plan built here; only the provider plans switch it off.
    rail.dedup = true;
    return rail;
}

RailPlan withGenres(RailPlan rail, std::vector<std::int64_t> genres)
{
    rail.spec.genres = std::move(genres);
    return rail;
}

RailPlan withLanguage(RailPlan rail, const char* language)
{
    rail.spec.originalLanguage = QString::fromLatin1(language);
    return rail;
}

// Either bound may be nullopt, which leaves that side open, as the now-playing rail does with its
// lower bound.
RailPlan releasedBetween(RailPlan rail, std::optional<QString> from, std::optional<QString> to)
{
    rail.spec.releasedFrom = std::move(from);
    rail.spec.releasedTo = std::move(to);
    return rail;
}

// One sort choice for a film genre rail: the sort key, the vote floor, and the last page of the
// page range.
struct GenreSort {
    const char* sortBy;
    std::int64_t voteFloor;
    std::int64_t lastPage;
};

// One row per draw: popular, best rated, highest earning.
constexpr GenreSort kGenreSorts[] = {
    {"popularity.desc", 100, 6},
    {"vote_average.desc", 500, 3},
    {"revenue.desc", 200, 3},
};

// Concatenates any number of plan lists in argument order. The fold expression moves each list's
// elements, so the lists are taken by value and left moved-from.
template <typename... Buckets>
std::vector<RailPlan> joined(Buckets... buckets)
{
    std::vector<RailPlan> all;
    (std::move(buckets.begin(), buckets.end(), std::back_inserter(all)), ...);
    return all;
}

} // namespace

std::vector<RailPlan> RailPool::rotation()
{
    return rotation(*QRandomGenerator::global(), QDateTime::currentDateTime());
}

std::vector<RailPlan> RailPool::rotation(QRandomGenerator& random, const QDateTime& now)
{
    // Draws 2 + 2 + 1 + 1 + 1 + 2 + 1 = 10 plans from the buckets.
    auto drawn =
        joined(pick(2, coreBucket(now), random), pick(2, movieGenreBucket(random), random),
               pick(1, tvGenreBucket(), random), pick(1, worldBucket(), random), pick(1, animeBucket(), random),
               pick(2, flavorBucket(), random), pick(1, qualityBucket(now), random));
    // Shuffling after the join mixes plans from different buckets; without it the core plans would
    // always come first.
    std::shuffle(drawn.begin(), drawn.end(), random);
    // Provider plans are appended after the shuffle, so they stay last and in their listed order:
    // 10 + 4 = 14 plans.
    return joined(std::move(drawn), providerBucket());
}

std::vector<RailPlan> RailPool::pick(std::size_t count, std::vector<RailPlan> plans, QRandomGenerator& random)
{
    // The whole list is shuffled before it is cut, so any plan can be kept. For example, count 2
    // over the 16 film genre plans leaves two distinct genres.
    std::shuffle(plans.begin(), plans.end(), random);
    // A list no longer than count comes back whole, only shuffled.
    if (plans.size() > count) plans.resize(count);
    return plans;
}

std::vector<RailPlan> RailPool::coreBucket(const QDateTime& now)
{
    const auto english = [](RailPlan rail) { return withLanguage(std::move(rail), "en"); };
    // Every core plan is limited to English originals. The now-playing plan sorts newest first
    // with no lower date bound and today as the upper bound, so films not yet released are left
    // out.
    return {
        english(plan(QStringLiteral("الأكثر شعبية"), ContentType::movie, kPopularity, 100, 1, 8)),
        english(plan(QStringLiteral("الأعلى تقييماً"), ContentType::movie, kRating, 300, 1, 5)),
        releasedBetween(english(plan(QStringLiteral("يُعرض الآن"), ContentType::movie,
                                     QStringLiteral("primary_release_date.desc"), 50, 1, 3)),
                        std::nullopt, tmdbIsoDate(0, now)),
        english(plan(QStringLiteral("مسلسلات شعبية"), ContentType::tv, kPopularity, 100, 1, 8)),
    };
}

std::vector<RailPlan> RailPool::movieGenreBucket(QRandomGenerator& random)
{
    std::vector<RailPlan> plans;
    for (const auto& genre : Genres::all()) {
        if (genre.id == 16) continue; // animation has rails of its own (anime)
        // bounded(3) gives 0, 1 or 2, drawn separately for each genre on each call, so a genre's
        // sort, floor and page range can change between calls. E.g. index 1 gives rating order,
        // floor 500 and pages 1 to 3.
        const GenreSort& sort = kGenreSorts[random.bounded(3)];
        plans.push_back(withGenres(
            plan(genre.nameAr, ContentType::movie, QString::fromLatin1(sort.sortBy), sort.voteFloor, 1, sort.lastPage),
            {genre.id}));
    }
    return plans;
}

std::vector<RailPlan> RailPool::tvGenreBucket()
{
    const auto series = [](const char16_t* title, std::int64_t genre, std::int64_t lastPage) {
        return withGenres(plan(QString::fromUtf16(title), ContentType::tv, kPopularity, 100, 1, lastPage), {genre});
    };
    // 10765 is not among the ids in Genres::all, which lists film genres.
    return {
        series(u"مسلسلات دراما", 18, 4),  series(u"مسلسلات كوميدية", 35, 4),        series(u"مسلسلات جريمة", 80, 3),
        series(u"مسلسلات غموض", 9648, 3), series(u"خيال علمي وفانتازيا", 10765, 3),
    };
}

std::vector<RailPlan> RailPool::worldBucket()
{
    // These plans narrow only by original language; the Arabic rails use low vote floors of 20 and
    // 10.
    return {
        withLanguage(plan(QStringLiteral("دراما كورية"), ContentType::tv, kPopularity, 100, 1, 3), "ko"),
        withLanguage(plan(QStringLiteral("أفلام عربية"), ContentType::movie, kPopularity, 20, 1, 3), "ar"),
        withLanguage(plan(QStringLiteral("مسلسلات عربية"), ContentType::tv, kPopularity, 10, 1, 2), "ar"),
    };
}

std::vector<RailPlan> RailPool::animeBucket()
{
    // Every anime plan requires genre 16 and Japanese originals; the two helpers set separate
    // fields, so their order does not matter.
    const auto anime = [](RailPlan rail) { return withLanguage(withGenres(std::move(rail), {16}), "ja"); };
    return {
        anime(plan(QStringLiteral("مسلسلات أنمي"), ContentType::tv, kPopularity, 100, 1, 4)),
        anime(plan(QStringLiteral("أفلام أنمي"), ContentType::movie, kPopularity, 100, 1, 3)),
        anime(plan(QStringLiteral("أنمي الأعلى تقييماً"), ContentType::tv, kRating, 300, 1, 2)),
    };
}

std::vector<RailPlan> RailPool::decadeBucket()
{
    // Both bounds are inclusive calendar dates in the spec's "yyyy-MM-dd" form, and every decade
    // plan uses vote floor 300.
    const auto decade = [](const char16_t* title, const char* from, const char* to, std::int64_t lastPage) {
        return releasedBetween(plan(QString::fromUtf16(title), ContentType::movie, kPopularity, 300, 1, lastPage),
                               QString::fromLatin1(from), QString::fromLatin1(to));
    };
    return {
        decade(u"كلاسيكيات الثمانينات", "1980-01-01", "1989-12-31", 4),
        decade(u"أفلام التسعينات", "1990-01-01", "1999-12-31", 5),
        decade(u"أفلام الألفينات", "2000-01-01", "2009-12-31", 6),
        decade(u"أفلام العقد الماضي", "2010-01-01", "2019-12-31", 6),
    };
}

std::vector<RailPlan> RailPool::studioBucket()
{
    const auto studio = [](const char16_t* title, std::int64_t company, std::int64_t voteFloor) {
        // Studio plans always span pages 1 to 2; only the vote floor differs from one studio to
        // another.
        auto rail = plan(QString::fromUtf16(title), ContentType::movie, kPopularity, voteFloor, 1, 2);
        rail.spec.companies = {company};
        return rail;
    };
    return {
        studio(u"عالم بيكسار", 3, 200), studio(u"استوديو جيبلي", 10342, 100), studio(u"عالم مارفل", 420, 200),
        studio(u"عالم DC", 429, 200),   studio(u"أفلام A24", 41077, 100),
    };
}

std::vector<RailPlan> RailPool::themeBucket()
{
    const auto theme = [](const char16_t* title, std::int64_t keyword) {
        // One keyword per plan, each with vote floor 200 and pages 1 to 3.
        auto rail = plan(QString::fromUtf16(title), ContentType::movie, kPopularity, 200, 1, 3);
        rail.spec.keywords = {keyword};
        return rail;
    };
    return {
        theme(u"السفر عبر الزمن", 4379),     theme(u"أفلام السرقات", 10051), theme(u"زومبي", 12377),
        theme(u"عن قصة حقيقية", 9672),       theme(u"أبطال خارقون", 9715),   theme(u"عوالم ديستوبية", 4565),
        theme(u"ما بعد نهاية العالم", 4458), theme(u"كائنات فضائية", 9951),  theme(u"قتلة متسلسلون", 10714),
    };
}

std::vector<RailPlan> RailPool::networkBucket()
{
    const auto network = [](const char16_t* title, std::int64_t id) {
        // Series plans, each filtered by a single network id.
        auto rail = plan(QString::fromUtf16(title), ContentType::tv, kPopularity, 100, 1, 3);
        rail.spec.networks = {id};
        return rail;
    };
    return {
        network(u"مسلسلات HBO", 49),           network(u"مسلسلات نتفلكس", 213),  network(u"مسلسلات آبل تي في+", 2552),
        network(u"مسلسلات برايم فيديو", 1024), network(u"مسلسلات ديزني+", 2739),
    };
}

std::vector<RailPlan> RailPool::comboBucket()
{
    const auto combo = [](const char16_t* title, std::int64_t first, std::int64_t second) {
        // Two genres under GenreMode::all, so a film must carry both of them.
        return withGenres(plan(QString::fromUtf16(title), ContentType::movie, kPopularity, 200, 1, 4), {first, second});
    };
    return {
        combo(u"أكشن كوميدي", 28, 35), combo(u"جريمة ودراما", 80, 18),       combo(u"رومانسية كوميدية", 10749, 35),
        combo(u"رعب وغموض", 27, 9648), combo(u"مغامرة وخيال علمي", 12, 878),
    };
}

std::vector<RailPlan> RailPool::flavorBucket()
{
    // Joins all five lists into one pool: 4 + 5 + 9 + 5 + 5 = 28 plans, of which rotation keeps 2.
    return joined(decadeBucket(), studioBucket(), themeBucket(), networkBucket(), comboBucket());
}

std::vector<RailPlan> RailPool::qualityBucket(const QDateTime& now)
{
    auto gems = plan(QStringLiteral("جواهر مخفية"), ContentType::movie, kPopularity, 200, 1, 5);
    // A ceiling of 2000 votes together with a floor of 200 and a rating of at least 7.2 selects
    // well-rated titles with moderate vote counts.
    gems.spec.voteCeiling = 2000;
    gems.spec.ratingFloor = 7.2;
    // The two recent rails limit release dates to the last 90 and the last 120 days, both ending
    // today, and the dates are recomputed from now on each call.
    return {
        releasedBetween(plan(QStringLiteral("وصل حديثاً"), ContentType::movie, kPopularity, 20, 1, 2),
                        tmdbIsoDate(-90, now), tmdbIsoDate(0, now)),
        releasedBetween(plan(QStringLiteral("مسلسلات جديدة"), ContentType::tv, kPopularity, 10, 1, 2),
                        tmdbIsoDate(-120, now), tmdbIsoDate(0, now)),
        gems,
    };
}

std::vector<RailPlan> RailPool::providerBucket()
{
    const auto provider = [](const char16_t* title, std::int64_t id) {
        auto rail = plan(QString::fromUtf16(title), ContentType::movie, kPopularity, 100, 1, 2);
        rail.spec.watchProvider = id;
        rail.dedup = false; // a service's own catalogue is shown whole
        return rail;
    };
    // Kept in this fixed order, because rotation appends these plans without shuffling them.
    return {
        provider(u"نتفلكس", 8),
        provider(u"آبل تي في+", 350),
        provider(u"برايم", 119),
        provider(u"OSN+", 629),
    };
}

} // namespace vezl
