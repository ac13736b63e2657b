/*
 * Builds the home feed from watch progress and TMDB. load() turns progress entries into seeds,
 * then starts every fetch before awaiting any: up to two history rails, the genre-based picked
 * rail, one rail per recipe plan, and the time-limited hero. It then awaits them in a fixed order
 * and passes each result through an Admission, which holds the running rail list that setRails
 * publishes. The free functions receive the shared Context rather than the model, and load()
 * checks the model's QPointer and the context's token after every await, so a load outliving its
 * model stops without touching it.
 */
#include "app/Screens/Home/HomeViewModel.h"

#include "app/Data/Tmdb/RailPool.h"
#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/WithTimeout.h"

#include <QPointer>
#include <QRandomGenerator>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace vezl {

const QString HomeViewModel::trendingTitle = QStringLiteral("الأكثر رواجاً");
const QString HomeViewModel::becauseYouWatched = QStringLiteral("لأنك شاهدت ");
const QString HomeViewModel::pickedForYou = QStringLiteral("مختارات لك");

// What the fetches of the model's loads share. They hold this, never the model: the model
// cancels `token` on its way out, and the repository is used only while it is not cancelled
// (the repository's owner outlives the model).
struct HomeViewModel::Context {
    TmdbRepository* tmdb = nullptr;
    plat::CancelToken token;
    QRandomGenerator random;
    plat::Scheduler* scheduler = nullptr;
    plat::Clock::Duration heroTimeout{};

    // Uniform in [low, high].
    std::int64_t draw(std::int64_t low, std::int64_t high)
    {
        if (high <= low) return low;
        // bounded(n) yields [0, n), so n = high - low + 1 makes the range inclusive: draw(1, 3)
        // gives bounded(3) in 0..2, plus 1, which is 1..3.
        return low + std::int64_t(random.bounded(quint64(high - low + 1)));
    }
};

namespace {

// How many distinct watched titles watchSeeds looks at, counting those that yield no seed.
constexpr std::size_t kSeedWindow = 8;
// How many of the newest seeds decide the picked rail's kind and genre sources.
constexpr std::size_t kRecentSeeds = 6;
constexpr std::size_t kGenreSeeds = 4;
constexpr std::size_t kHeroCount = 5;
constexpr std::size_t kTrendingRailLength = 20;
// An index into the recipe loop: the second history rail follows recipe index 3.
constexpr std::size_t kSecondHistoryAfter = 3; // after the fourth recipe rail

using Context = HomeViewModel::Context;
using Seed = HomeViewModel::WatchSeed;

struct Hero {
    std::vector<ListItem> trending;
    std::unordered_map<std::int64_t, QString> overviews;
};

// Strips one leading '+', then parses the rest as a 64-bit integer. Absent, empty, unparsable,
// zero or negative text gives nullopt, so "+42" gives 42 and "0" gives nothing.
std::optional<std::int64_t> positiveId(const std::optional<QString>& text)
{
    if (!text || text->isEmpty()) return std::nullopt;
    QString digits = *text;
    if (digits.startsWith(u'+')) digits.remove(0, 1);
    bool ok = false;
    const qlonglong value = digits.toLongLong(&ok);
    if (!ok || value <= 0) return std::nullopt;
    return value;
}

// Any exception, cancellation included, means no rail, as does an empty answer; the title is the
// fixed prefix followed by the seed's title.
QCoro::Task<std::optional<HomeRail>> historyRail(std::shared_ptr<Context> ctx, Seed seed)
{
    std::vector<ListItem> items;
    try {
        if (seed.type == ContentType::tv) {
            items = co_await ctx->tmdb->similarTv(seed.tmdbId, ctx->token);
        } else {
            items = co_await ctx->tmdb->similarMovies(seed.tmdbId, ctx->token);
        }
    } catch (...) {
        co_return std::nullopt;
    }
    if (items.empty()) co_return std::nullopt;
    co_return HomeRail{HomeViewModel::becauseYouWatched + seed.title, std::move(items), false};
}

QCoro::Task<std::optional<HomeRail>> pickedForYouRail(std::shared_ptr<Context> ctx, std::vector<Seed> seeds)
{
    const std::size_t recent = std::min(seeds.size(), kRecentSeeds);
    const auto series = std::size_t(std::count_if(seeds.begin(), seeds.begin() + std::ptrdiff_t(recent),
                                                  [](const Seed& s) { return s.type == ContentType::tv; }));
    // TV wins only when series are more than half of the recent seeds: with 6 recent, 3 series
    // gives movie (6 < 6 is false) and 4 series gives tv.
    const ContentType kind = recent < 2 * series ? ContentType::tv : ContentType::movie;
    std::vector<Seed> chosen;
    // Keeps up to kGenreSeeds seeds of the chosen kind, newest first; if none match, there is no
    // rail.
    for (std::size_t i = 0; i < recent && chosen.size() < kGenreSeeds; ++i) {
        if (seeds[i].type == kind) chosen.push_back(seeds[i]);
    }
    if (chosen.empty()) co_return std::nullopt;

    // Every genre look-up starts before the first one is awaited, so they run together.
    std::vector<QCoro::Task<std::vector<std::int64_t>>> lookups;
    for (const auto& seed : chosen) lookups.push_back(ctx->tmdb->genreIds(seed.tmdbId, kind, ctx->token));
    std::map<std::int64_t, int> counts;
    for (auto& lookup : lookups) {
        try {
            const auto ids = co_await lookup;
            for (const auto id : ids) ++counts[id];
        } catch (...) {
            co_return std::nullopt; // only cancellation: a look-up itself never fails
        }
    }
    std::vector<std::pair<std::int64_t, int>> ranked(counts.begin(), counts.end());
    // The stable sort keeps the map's ascending genre-id order among equal counts. For counts
    // {12:2, 16:3, 28:2} the order is 16, 12, 28, and the spec takes 16 and 12.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (ranked.empty()) co_return std::nullopt;

    DiscoverSpec spec;
    spec.type = kind;
    for (std::size_t i = 0; i < ranked.size() && i < 2; ++i) spec.genres.push_back(ranked[i].first);
    spec.genreMode = DiscoverSpec::GenreMode::any;
    spec.sortBy = QStringLiteral("popularity.desc");
    spec.voteFloor = 200;
    // A random page from 1 to 3 varies the rail between loads. A failure leaves items empty, and
    // an empty rail is dropped.
    const std::int64_t page = ctx->draw(1, 3);
    std::vector<ListItem> items;
    try {
        items = co_await ctx->tmdb->discover(spec, page, ctx->token);
    } catch (...) {
    }
    if (items.empty()) co_return std::nullopt;
    co_return HomeRail{HomeViewModel::pickedForYou, std::move(items), false};
}

// Unlike the personal rails, this always returns a rail, even an empty one; Admission drops it if
// it stays empty.
QCoro::Task<HomeRail> fetchRail(std::shared_ptr<Context> ctx, RailPlan plan)
{
    const std::int64_t page = ctx->draw(plan.pageRange.lower, plan.pageRange.upper);
    std::vector<ListItem> items;
    try {
        items = co_await ctx->tmdb->discover(plan.spec, page, ctx->token);
    } catch (...) {
    }
    // A failed fetch also leaves items empty, so a failure on a later page retries page 1 once,
    // unless the load was cancelled.
    if (items.empty() && page > 1 && !ctx->token.isCancelled()) {
        try {
            items = co_await ctx->tmdb->discover(plan.spec, 1, ctx->token);
        } catch (...) {
        }
    }
    co_return HomeRail{plan.title, std::move(items), false};
}

// A cancellation propagates to the caller. Any other failure becomes an empty list, so the
// overviews can still be awaited.
QCoro::Task<std::vector<ListItem>> trendingOrEmpty(std::shared_ptr<Context> ctx, plat::CancelToken token)
{
    try {
        co_return co_await ctx->tmdb->trending(QStringLiteral("week"), token);
    } catch (const plat::CancellationError&) {
        throw;
    } catch (...) {
        co_return std::vector<ListItem>{};
    }
}

QCoro::Task<Hero> resolveHero(std::shared_ptr<Context> ctx)
{
    const auto fetch = [ctx](plat::CancelToken token) -> QCoro::Task<Hero> {
        // Both requests start before either is awaited.
        auto trending = trendingOrEmpty(ctx, token);
        auto overviews = ctx->tmdb->trendingArabicOverviews(QStringLiteral("week"), token);
        Hero hero;
        hero.trending = co_await trending;
        hero.overviews = co_await overviews;
        co_return hero;
    };
    try {
        // The fetch runs under plat::withTimeout, with heroTimeout, the model's token and the
        // chosen scheduler. Any exception, including cancellation, yields an empty Hero, and the
        // feed continues without a hero.
        auto raced = plat::withTimeout(ctx->heroTimeout, fetch, ctx->token, *ctx->scheduler);
        co_return co_await raced;
    } catch (...) {
        co_return Hero{};
    }
}

// A candidate needs a backdrop and a non-empty overview. After the shuffle, the stable partition
// moves the titles with an Arabic overview to the front, keeping their shuffled order. With 7
// candidates, 3 of them with Arabic, the result is those 3, then 2 of the other 4.
std::vector<ListItem> heroItems(Hero hero, QRandomGenerator& random)
{
    std::vector<ListItem> candidates;
    for (auto& item : hero.trending) {
        if (item.backdropUrl && item.overview && !item.overview->isEmpty()) candidates.push_back(item);
    }
    std::shuffle(candidates.begin(), candidates.end(), random);
    std::stable_partition(candidates.begin(), candidates.end(),
                          [&](const ListItem& item) { return hero.overviews.count(item.tmdbId) > 0; });
    if (candidates.size() > kHeroCount) candidates.resize(kHeroCount);
    for (auto& item : candidates) {
        const auto arabic = hero.overviews.find(item.tmdbId);
        if (arabic != hero.overviews.end()) item.overview = arabic->second;
    }
    return candidates;
}

// The rails published so far and what they hold.
struct Admission {
    // Item ids shown so far in de-duplicating rails; a rail admitted without dedup adds none, so
    // later rails may repeat its items.
    std::set<QString> seen;
    std::set<QString> titles;
    std::vector<HomeRail> rails;

    // True when the rail joined the list.
    bool admit(HomeRail rail, bool dedup)
    {
        // The title is recorded before the emptiness check, so a rail dropped for having no new
        // items still blocks a later rail with the same title.
        if (!titles.insert(rail.title).second) return false;
        if (dedup) {
            std::vector<ListItem> kept;
            for (auto& item : rail.items) {
                if (seen.insert(item.id()).second) kept.push_back(std::move(item));
            }
            rail.items = std::move(kept);
        }
        if (rail.items.empty()) return false;
        rails.push_back(std::move(rail));
        return true;
    }
};

} // namespace

HomeViewModel::HomeViewModel(TmdbRepository& tmdb, ProgressRepository& progress, QObject* parent)
    : HomeViewModel(tmdb, progress, Environment{}, parent)
{
}

HomeViewModel::HomeViewModel(TmdbRepository& tmdb, ProgressRepository& progress, Environment environment,
                             QObject* parent)
    : QObject(parent)
    , m_tmdb(tmdb)
    , m_progress(progress)
    , m_environment(std::move(environment))
    , m_context(std::make_shared<Context>())
{
    // Without an injected rotation, the catalogue's own recipe draw is used on every load.
    if (!m_environment.rotation) m_environment.rotation = [] { return RailPool::rotation(); };
    m_context->tmdb = &m_tmdb;
    // A fixed seed makes every draw and shuffle repeat from load to load.
    m_context->random = m_environment.seed ? QRandomGenerator(*m_environment.seed)
                                           : QRandomGenerator(QRandomGenerator::global()->generate());
    m_context->scheduler = m_environment.scheduler ? m_environment.scheduler : &plat::Scheduler::system();
    m_context->heroTimeout = m_environment.heroTimeout;
}

HomeViewModel::~HomeViewModel()
{
    // Cancelling the shared token makes pending fetches and the checks in load() stop. Clearing
    // the pointer cuts the context's link to the repository.
    m_context->token.cancel();
    m_context->tmdb = nullptr;
}

std::vector<HomeViewModel::WatchSeed> HomeViewModel::watchSeeds(std::vector<ProgressEntry> entries)
{
    // Newest first; the stable sort keeps the original order among equal times.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ProgressEntry& a, const ProgressEntry& b) { return a.updatedAt > b.updatedAt; });
    std::set<QString> keys;
    std::vector<WatchSeed> seeds;
    std::size_t considered = 0;
    for (const auto& entry : entries) {
        // The key is the type plus the IMDb id, or "tmdb:" plus the TMDB id when there is no IMDb
        // id. Repeats are skipped before counting, so the window counts distinct titles.
        const QString id = entry.imdbId.isEmpty() ? QStringLiteral("tmdb:") + entry.tmdbId.value_or(QString())
                                                  : entry.imdbId;
        if (!keys.insert(entry.type + u':' + id).second) continue;
        // The loop stops at the ninth distinct title. Titles without a usable id or title still
        // use up the window: with 10 distinct titles, where the second lacks a title, the result
        // is 7 seeds.
        if (++considered > kSeedWindow) break;
        const auto tmdbId = positiveId(entry.tmdbId);
        if (!tmdbId || !entry.title || entry.title->isEmpty()) continue;
        seeds.push_back({*tmdbId, entry.type == u"tv" ? ContentType::tv : ContentType::movie, *entry.title});
    }
    return seeds;
}

QCoro::Task<> HomeViewModel::load()
{
    // Detects the model's destruction across each suspension.
    QPointer<HomeViewModel> self(this);
    const auto ctx = m_context;
    setErrorMessage(std::nullopt);
    // An absent rail list makes railsPresent false until the first rail is published.
    setRails(std::nullopt);

    std::vector<ProgressEntry> entries;
    for (const auto& [key, entry] : m_progress.entries()) entries.push_back(entry);
    const auto seeds = watchSeeds(std::move(entries));

    // Every fetch starts here, before the first answer is awaited.
    std::vector<QCoro::Task<std::optional<HomeRail>>> history;
    if (!seeds.empty()) {
        history.push_back(historyRail(ctx, seeds.front()));
        // The second seed is drawn from index 1 to the end, so it is never the newest seed: with 5
        // seeds, an index from 1 to 4.
        if (seeds.size() > 1) history.push_back(historyRail(ctx, seeds[std::size_t(ctx->draw(1, std::int64_t(seeds.size()) - 1))]));
    }
    auto picked = pickedForYouRail(ctx, seeds);
    const std::vector<RailPlan> plans = m_environment.rotation();
    std::vector<QCoro::Task<HomeRail>> recipes;
    for (const auto& plan : plans) recipes.push_back(fetchRail(ctx, plan));

    // The hero is awaited first; featured is set before any rail.
    Hero hero = co_await resolveHero(ctx);
    if (!self || ctx->token.isCancelled()) co_return;
    // Copied before hero is moved into heroItems; the trending rail reuses the raw trending list.
    std::vector<ListItem> trending = hero.trending;
    setFeatured(heroItems(std::move(hero), ctx->random));

    Admission admission;
    const auto publish = [&](HomeRail rail, bool dedup) {
        // setRails runs only when a rail is admitted, and it publishes the whole list so far.
        if (admission.admit(std::move(rail), dedup)) setRails(admission.rails);
    };
    if (trending.size() > kTrendingRailLength) trending.resize(kTrendingRailLength);
    publish(HomeRail{trendingTitle, std::move(trending), true}, true);

    if (!history.empty()) {
        auto rail = co_await history[0];
        if (!self || ctx->token.isCancelled()) co_return;
        if (rail) publish(std::move(*rail), true);
    }
    {
        auto rail = co_await picked;
        if (!self || ctx->token.isCancelled()) co_return;
        if (rail) publish(std::move(*rail), true);
    }
    for (std::size_t i = 0; i < recipes.size(); ++i) {
        auto rail = co_await recipes[i];
        if (!self || ctx->token.isCancelled()) co_return;
        // Each recipe follows its plan's dedup flag.
        publish(std::move(rail), plans[i].dedup);
        // With fewer than four recipes, this index is never reached, and the second history rail
        // is never published.
        if (i == kSecondHistoryAfter && history.size() > 1) {
            auto second = co_await history[1];
            if (!self || ctx->token.isCancelled()) co_return;
            if (second) publish(std::move(*second), true);
        }
    }
    // If nothing was admitted, an empty list still ends the spinner, since railsPresent becomes
    // true.
    if (!m_rails) setRails(std::vector<HomeRail>{});
}

void HomeViewModel::setFeatured(std::vector<ListItem> featured)
{
    // An equal list changes nothing and emits no signal.
    if (featured == m_featured) return;
    m_featured = std::move(featured);
    m_featuredItems.setItems(m_featured);
    Q_EMIT featuredChanged();
}

void HomeViewModel::setRails(std::optional<std::vector<HomeRail>> rails)
{
    if (rails == m_rails) return;
    m_rails = std::move(rails);
    // An absent list shows as no rows in the row model, while railsPresent stays false.
    m_railItems.setRails(m_rails.value_or(std::vector<HomeRail>{}));
    Q_EMIT railsChanged();
}

void HomeViewModel::setErrorMessage(std::optional<QString> message)
{
    if (message == m_errorMessage) return;
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

} // namespace vezl
