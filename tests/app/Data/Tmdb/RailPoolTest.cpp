/*
 * Tests how RailPool builds the home rails. Each bucket function returns a list of RailPlan
 * recipes; rotation draws a set number from each bucket with a random generator, shuffles those
 * ten draws, then appends the four provider plans. Every test fixes the clock to kNow, so the date
 * bounds in plans are predictable, and seeds QRandomGenerator so draws repeat. The helpers draws
 * and find supply the per-bucket counts and the title lookup that the rotation checks rely on.
 */
#include "app/Data/Tmdb/RailPool.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace vezl;

namespace {

// A fixed late-evening UTC moment, so the date-bound plans come out the same on every run.
const QDateTime kNow(QDate(2026, 3, 1), QTime(23, 30), QTimeZone::utc());

// Every bucket a rotation draws from, with how many plans it gives.
struct Draw {
    const char* bucket;
    std::vector<RailPlan> plans;
    std::size_t count;
};

// The generator is used only by the film genre bucket, whose sorts are drawn. The counts here add
// up to 2+2+1+1+1+2+1 = 10, the number of drawn rails in a rotation.
std::vector<Draw> draws(QRandomGenerator& random)
{
    return {
        {"core", RailPool::coreBucket(kNow), 2},        {"film genre", RailPool::movieGenreBucket(random), 2},
        {"series genre", RailPool::tvGenreBucket(), 1}, {"world", RailPool::worldBucket(), 1},
        {"anime", RailPool::animeBucket(), 1},          {"flavor", RailPool::flavorBucket(), 2},
        {"quality", RailPool::qualityBucket(kNow), 1},
    };
}

// Returns a pointer into plans, valid only while that vector lives, or null when no title matches.
const RailPlan* find(const std::vector<RailPlan>& plans, const QString& title)
{
    for (const auto& plan : plans) {
        if (plan.title == title) return &plan;
    }
    return nullptr;
}

} // namespace

TEST(RailPool, RotationDrawsTenThenTheFourProviders)
{
    // Seed 1 only decides the film genre sorts used to build the title map. The map stays valid
    // for every seed below only if film genre titles do not depend on the sort.
    QRandomGenerator sorts(1);
    const auto buckets = draws(sorts);
    std::map<QString, std::string> bucketOf;
    for (const auto& draw : buckets) {
        for (const auto& plan : draw.plans) {
            // Titles must be unique across buckets, because the counts below assign each drawn
            // title to a bucket by name alone.
            EXPECT_TRUE(bucketOf.emplace(plan.title, draw.bucket).second) << "title in two buckets";
        }
    }
    std::set<QString> seen;
    // Four hundred seeded rotations are also used after the loop, to check that every recipe was
    // drawn at least once.
    for (quint32 seed = 1; seed <= 400; ++seed) {
        QRandomGenerator random(seed);
        const auto rotation = RailPool::rotation(random, kNow);
        ASSERT_EQ(rotation.size(), 14u) << seed;
        std::map<std::string, std::size_t> counts;
        std::set<QString> titles;
        // The first ten entries are the drawn rails. Each must be deduplicated, appear once in the
        // rotation, and belong to a known bucket.
        for (std::size_t i = 0; i < 10; ++i) {
            const auto& plan = rotation[i];
            EXPECT_TRUE(plan.dedup) << seed;
            EXPECT_TRUE(titles.insert(plan.title).second) << "drawn twice: " << plan.title.toStdString();
            ASSERT_TRUE(bucketOf.count(plan.title)) << plan.title.toStdString();
            ++counts[bucketOf[plan.title]];
            seen.insert(plan.title);
            // The drawn plan is its recipe (the film genre sort aside, which is drawn anew).
            if (bucketOf[plan.title] != "film genre") {
                for (const auto& draw : buckets) {
                    if (const auto* recipe = find(draw.plans, plan.title)) {
                        EXPECT_EQ(plan, *recipe);
                    }
                }
            }
        }
        // Each bucket must supply exactly its count in every rotation, not just on average.
        for (const auto& draw : buckets) EXPECT_EQ(counts[draw.bucket], draw.count) << draw.bucket << " " << seed;
        // The last four entries must be the provider bucket, unchanged and in order.
        const std::vector<RailPlan> providers(rotation.begin() + 10, rotation.end());
        EXPECT_EQ(providers, RailPool::providerBucket()) << seed;
    }
    // Every recipe of every bucket turns up in some rotation.
    for (const auto& [title, bucket] : bucketOf)
        EXPECT_TRUE(seen.count(title)) << bucket << ": " << title.toStdString();
}

TEST(RailPool, ShuffledAndIndependentDraws)
{
    // The ten drawn plans come in no fixed bucket order, and two calls draw independently.
    QRandomGenerator random(7);
    std::set<QString> firstTitles;
    std::set<std::vector<QString>> orders;
    for (int i = 0; i < 50; ++i) {
        const auto rotation = RailPool::rotation(random, kNow);
        firstTitles.insert(rotation.front().title);
        std::vector<QString> titles;
        for (const auto& plan : rotation) titles.push_back(plan.title);
        orders.insert(titles);
    }
    // More than ten different first titles over fifty calls shows the draws are shuffled rather
    // than laid out bucket by bucket.
    EXPECT_GT(firstTitles.size(), 10u);
    // Fifty distinct orders from one advancing generator show that each call draws afresh.
    EXPECT_EQ(orders.size(), 50u);
    // The overload without arguments still yields ten drawn plans plus four provider plans.
    EXPECT_EQ(RailPool::rotation().size(), 14u);
}

// The provider rails come in a fixed order of four provider ids. Each is a film rail over pages
// one to two and is not deduplicated against other rails.
TEST(RailPool, ProvidersInFixedOrderShownWhole)
{
    struct Row {
        const char* title;
        std::int64_t provider;
    };
    const Row rows[] = {{"نتفلكس", 8}, {"آبل تي في+", 350}, {"برايم", 119}, {"OSN+", 629}};
    const auto providers = RailPool::providerBucket();
    ASSERT_EQ(providers.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(providers[i].title, QString::fromUtf8(rows[i].title));
        EXPECT_EQ(providers[i].spec.watchProvider, std::optional<std::int64_t>(rows[i].provider));
        EXPECT_FALSE(providers[i].dedup);
        EXPECT_EQ(providers[i].spec.type, ContentType::movie);
        EXPECT_EQ(providers[i].pageRange, (RailPlan::PageRange{1, 2}));
    }
}

// Across thirty seeds, each of the sixteen film plans has exactly one genre, never 16, and one of
// three sorts. Each sort fixes its own vote floor and page range: popularity reaches page 6, the
// other two stop at page 3. All three sorts must appear.
TEST(RailPool, FilmGenreSorts)
{
    std::set<QString> sortsSeen;
    for (quint32 seed = 1; seed <= 30; ++seed) {
        QRandomGenerator random(seed);
        const auto plans = RailPool::movieGenreBucket(random);
        ASSERT_EQ(plans.size(), 16u);
        for (const auto& plan : plans) {
            ASSERT_EQ(plan.spec.genres.size(), 1u);
            EXPECT_NE(plan.spec.genres.front(), 16);
            EXPECT_EQ(plan.spec.type, ContentType::movie);
            sortsSeen.insert(plan.spec.sortBy);
            if (plan.spec.sortBy == QStringLiteral("vote_average.desc")) {
                EXPECT_EQ(plan.spec.voteFloor, 500);
                EXPECT_EQ(plan.pageRange, (RailPlan::PageRange{1, 3}));
            } else if (plan.spec.sortBy == QStringLiteral("popularity.desc")) {
                EXPECT_EQ(plan.spec.voteFloor, 100);
                EXPECT_EQ(plan.pageRange, (RailPlan::PageRange{1, 6}));
            } else {
                EXPECT_EQ(plan.spec.sortBy, QStringLiteral("revenue.desc"));
                EXPECT_EQ(plan.spec.voteFloor, 200);
                EXPECT_EQ(plan.pageRange, (RailPlan::PageRange{1, 3}));
            }
        }
    }
    EXPECT_EQ(sortsSeen.size(), 3u);
}

// With kNow fixed, the ranges that count back from today end on kNow's day. The expected starts
// lie 90 and 120 days before it once the 28-day February is counted. One plan has only an upper
// bound, one has none, and one spans a fixed decade.
TEST(RailPool, DatesCountFromToday)
{
    struct Case {
        const char* title;
        std::optional<QString> from;
        std::optional<QString> to;
    };
    const Case cases[] = {
        {"يُعرض الآن", std::nullopt, QStringLiteral("2026-03-01")},
        {"وصل حديثاً", QStringLiteral("2025-12-01"), QStringLiteral("2026-03-01")},
        {"مسلسلات جديدة", QStringLiteral("2025-11-01"), QStringLiteral("2026-03-01")},
        {"جواهر مخفية", std::nullopt, std::nullopt},
        {"أفلام التسعينات", QStringLiteral("1990-01-01"), QStringLiteral("1999-12-31")},
    };
    // Gathers the core, quality and flavor plans, so each title is looked up without knowing its
    // bucket.
    auto all = RailPool::coreBucket(kNow);
    for (auto plans : {RailPool::qualityBucket(kNow), RailPool::flavorBucket()})
        all.insert(all.end(), plans.begin(), plans.end());
    for (const auto& c : cases) {
        const auto* plan = find(all, QString::fromUtf8(c.title));
        ASSERT_NE(plan, nullptr) << c.title;
        EXPECT_EQ(plan->spec.releasedFrom, c.from) << c.title;
        EXPECT_EQ(plan->spec.releasedTo, c.to) << c.title;
    }
    // The plan with no date bounds limits instead by a vote ceiling and a rating floor.
    const auto* gems = find(all, QStringLiteral("جواهر مخفية"));
    EXPECT_EQ(gems->spec.voteCeiling, std::optional<std::int64_t>(2000));
    EXPECT_EQ(gems->spec.ratingFloor, std::optional<double>(7.2));
}

// pick draws without repetition and stops at the pool size. Asking two of a single plan yields
// that one plan, nine of the theme bucket gives nine distinct titles, and zero gives an empty
// list.
TEST(RailPool, PickWithoutRepetition)
{
    QRandomGenerator random(3);
    const auto one = RailPool::worldBucket();
    const std::vector<RailPlan> single(one.begin(), one.begin() + 1);
    EXPECT_EQ(RailPool::pick(2, single, random), single);
    const auto themes = RailPool::themeBucket();
    std::set<QString> drawnTitles;
    for (const auto& plan : RailPool::pick(9, themes, random)) drawnTitles.insert(plan.title);
    EXPECT_EQ(drawnTitles.size(), 9u);
    EXPECT_EQ(RailPool::pick(3, themes, random).size(), 3u);
    EXPECT_TRUE(RailPool::pick(0, themes, random).empty());
}
