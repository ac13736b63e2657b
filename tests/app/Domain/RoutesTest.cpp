/*
 * Checks the value rules of the route types. Every PlayRoute field counts in equality, and each
 * single-field change gives a route that a hash set keeps apart. Canonically equivalent titles
 * compare and hash alike in PlayRoute, GenreRoute, DubbedPlayRoute and AppRoute. AppRoute cases
 * that carry the same payload stay distinct. PlaybackTarget ids begin with their kind and tell
 * live channels and episodes apart.
 */
#include "app/Domain/Routes.h"
#include "app/Domain/PlaybackTarget.h"

#include <gtest/gtest.h>

#include <unordered_set>

using vezl::AppRoute;
using vezl::ContentType;
using vezl::DubbedPlayRoute;
using vezl::DubbedSeries;
using vezl::GenreRoute;
using vezl::PlaybackTarget;
using vezl::PlayRoute;

namespace {
const QString kComposed = QString::fromUtf8("Am\u00e9lie");    // é as one code point
const QString kDecomposed = QString::fromUtf8("Ame\u0301lie"); // e + combining acute

// A tv route for season 1 episode 2 with no resume point, poster or live flag; each edit starts
// from a fresh copy.
PlayRoute baseRoute()
{
    PlayRoute r;
    r.type = ContentType::tv;
    r.imdbId = "tt0944947";
    r.tmdbId = 1399;
    r.title = "Title";
    r.season = 1;
    r.episode = 2;
    return r;
}

template <typename T>
void expectEqualAndSameHash(const T& a, const T& b, const char* what)
{
    EXPECT_TRUE(a == b) << what;
    EXPECT_EQ(std::hash<T>{}(a), std::hash<T>{}(b)) << what;
}
} // namespace

TEST(PlayRoute, EveryFieldTakesPartInEquality)
{
    using Edit = void (*)(PlayRoute&);
    // An empty poster text differs from an absent poster.
    const std::pair<const char*, Edit> edits[] = {
        {"resumeAt", [](PlayRoute& r) { r.resumeAt = 30; }},
        {"poster absent vs empty", [](PlayRoute& r) { r.posterUrl = QString(""); }},
        {"backdrop", [](PlayRoute& r) { r.backdropUrl = QString("https://i.example/b.jpg"); }},
        {"logo", [](PlayRoute& r) { r.logoUrl = QString("https://i.example/l.png"); }},
        {"downloadId", [](PlayRoute& r) { r.downloadId = QString("d1"); }},
        {"direct", [](PlayRoute& r) { r.directUrl = QString("https://cdn.example/a.m3u8"); }},
        {"live", [](PlayRoute& r) { r.isLive = true; }},
        {"type", [](PlayRoute& r) { r.type = ContentType::movie; }},
        {"tmdbId absent", [](PlayRoute& r) { r.tmdbId.reset(); }},
        {"episode", [](PlayRoute& r) { r.episode = 3; }},
    };
    // The set starts with the base route, so each insert succeeds only if the edited route differs
    // from the base and from every earlier edit.
    std::unordered_set<PlayRoute> set{baseRoute()};
    for (const auto& [what, edit] : edits) {
        PlayRoute changed = baseRoute();
        edit(changed);
        EXPECT_FALSE(changed == baseRoute()) << what;
        EXPECT_TRUE(set.insert(changed).second) << what;
    }
}

TEST(Routes, CanonicallyEquivalentTextsAreEqualAndHashAlike)
{
    PlayRoute a = baseRoute(), b = baseRoute();
    a.title = kComposed;
    b.title = kDecomposed;
    expectEqualAndSameHash(a, b, "PlayRoute");

    expectEqualAndSameHash(GenreRoute{16, kComposed, ContentType::movie, false},
                           GenreRoute{16, kDecomposed, ContentType::movie, false}, "GenreRoute");
    expectEqualAndSameHash(DubbedPlayRoute{kComposed, "s", "1", 3, "e3", vezl::DubbedKind::series, std::nullopt},
                           DubbedPlayRoute{kDecomposed, "s", "1", 3, "e3", vezl::DubbedKind::series, std::nullopt},
                           "DubbedPlayRoute");
    expectEqualAndSameHash(AppRoute::dubbedDetail(DubbedSeries{"s", "1", kComposed, vezl::DubbedKind::movie}),
                           AppRoute::dubbedDetail(DubbedSeries{"s", "1", kDecomposed, vezl::DubbedKind::movie}),
                           "AppRoute.dubbedDetail");
    expectEqualAndSameHash(AppRoute::player(a), AppRoute::player(b), "AppRoute.player");
}

TEST(AppRoute, CasesWithTheSamePayloadDiffer)
{
    EXPECT_FALSE(AppRoute::movieDetail(5) == AppRoute::seriesDetail(5));
    EXPECT_TRUE(AppRoute::movieDetail(5) == AppRoute::movieDetail(5));
    // detail with the tv type builds the same route as seriesDetail.
    EXPECT_TRUE(AppRoute::detail(5, ContentType::tv) == AppRoute::seriesDetail(5));
    // The trailing flag alone separates these two genre routes.
    EXPECT_FALSE(AppRoute::genre(GenreRoute{16, "Animation", ContentType::tv, true}) ==
                 AppRoute::genre(GenreRoute{16, "Animation", ContentType::tv, false}));
    EXPECT_FALSE(AppRoute::dubbedCatalog(vezl::DubbedCategory::cartoon) ==
                 AppRoute::dubbedCatalog(vezl::DubbedCategory::movies));

    const std::unordered_set<AppRoute> routes{AppRoute::movieDetail(5), AppRoute::seriesDetail(5),
                                              AppRoute::movieDetail(5)};
    // The repeated movieDetail(5) collapses, leaving the movie and series routes.
    EXPECT_EQ(routes.size(), 2u);
    EXPECT_EQ(AppRoute::seriesDetail(5).detailTmdbId(), 5);
    // Routes other than detail routes yield no tmdb id.
    EXPECT_FALSE(AppRoute::player(baseRoute()).detailTmdbId());
}

TEST(PlaybackTarget, IdentitiesNameTheKindAndTellTargetsApart)
{
    const auto direct = PlaybackTarget::direct(QUrl("https://cdn.example/a.mkv"));
    // A direct target's id is "url:" followed by the URL text.
    EXPECT_EQ(direct.id(), "url:https://cdn.example/a.mkv");
    EXPECT_TRUE(PlaybackTarget::fromRoute(baseRoute()).id().startsWith("route:"));
    EXPECT_TRUE(
        PlaybackTarget::fromDubbed(DubbedPlayRoute{"S", "slug", "1", 2, "e2", vezl::DubbedKind::series, std::nullopt})
            .id()
            .startsWith("dubbed:"));

    // Two live channels differ only in title and stream URL, and their ids must still differ.
    PlayRoute channelA, channelB;
    channelA.isLive = channelB.isLive = true;
    channelA.title = "A";
    channelB.title = "B";
    channelA.directUrl = QString("https://tv.example/a.m3u8");
    channelB.directUrl = QString("https://tv.example/b.m3u8");
    EXPECT_NE(PlaybackTarget::fromRoute(channelA).id(), PlaybackTarget::fromRoute(channelB).id());

    PlayRoute nextEpisode = baseRoute();
    nextEpisode.episode = 3;
    // The episode number takes part in the route id.
    EXPECT_NE(PlaybackTarget::fromRoute(baseRoute()).id(), PlaybackTarget::fromRoute(nextEpisode).id());
}
