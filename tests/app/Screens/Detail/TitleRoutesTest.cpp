// The routes, keys and states the title pages hand out and store, as tables of cases.
#include "app/Screens/Detail/TitleRoutes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vezl::test {
namespace {

using namespace TitleRoutes;

MovieDetail film(std::optional<QString> imdb = QStringLiteral("tt0133093"))
{
    MovieDetail m;
    m.tmdbId = 603;
    m.imdbId = std::move(imdb);
    m.title = QStringLiteral("The Matrix");
    m.posterUrl = QStringLiteral("https://img/p.jpg");
    m.backdropUrl = QStringLiteral("https://img/b.jpg");
    m.logoUrl = QStringLiteral("https://img/l.png");
    m.releaseYear = 1999;
    return m;
}

TvDetail show(std::optional<QString> imdb = QStringLiteral("tt0944947"))
{
    TvDetail s;
    s.tmdbId = 1399;
    s.imdbId = std::move(imdb);
    s.title = QStringLiteral("صراع العروش");
    s.posterUrl = QStringLiteral("https://img/sp.jpg");
    s.backdropUrl = QStringLiteral("https://img/sb.jpg");
    s.logoUrl = QStringLiteral("https://img/sl.png");
    s.firstAirYear = 2011;
    return s;
}

ProgressEntry at(double progress, double duration, std::optional<bool> completed = std::nullopt,
                 QString imdb = QStringLiteral("tt0133093"))
{
    ProgressEntry e;
    e.imdbId = std::move(imdb);
    e.type = QStringLiteral("movie");
    e.progress = progress;
    e.duration = duration;
    e.completed = completed;
    return e;
}

TmdbSeasonEpisode episode(std::optional<std::int64_t> number, std::optional<std::int64_t> season = 1,
                          std::optional<QString> name = QStringLiteral("Winter Is Coming"))
{
    TmdbSeasonEpisode e;
    e.episodeNumber = number;
    e.seasonNumber = season;
    e.name = std::move(name);
    return e;
}

// The film's play route always starts at 0 and carries the page's logo and backdrop; the table
// below then maps stored progress onto an optional resume route for the same film.
TEST(TitleRoutes, FilmPlayAndResumeFollowTheRouteTable)
{
    const MovieDetail m = film();
    const PlayRoute play = filmPlay(m);
    EXPECT_EQ(play.type, ContentType::movie);
    EXPECT_EQ(play.imdbId, QStringLiteral("tt0133093"));
    EXPECT_EQ(play.tmdbId, 603);
    EXPECT_EQ(play.season, std::nullopt);
    EXPECT_EQ(play.episode, std::nullopt);
    EXPECT_EQ(play.resumeAt, 0);
    EXPECT_EQ(play.logoUrl, m.logoUrl);
    EXPECT_EQ(play.backdropUrl, m.backdropUrl);
    EXPECT_FALSE(play.isLive);
    EXPECT_EQ(play.directUrl, std::nullopt);

    struct Case {
        const char* name;
        std::optional<ProgressEntry> entry;
        std::optional<std::int64_t> resumeAt; // nothing: no resume action
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Expected positions are truncated, not rounded: 1234.7 gives 1234 and 90.2 gives 90. A
    // completed entry gives no route, and so does a position of 0, a position under one second
    // (0.6 truncates to 0), NaN or infinity. A duration of 0 does not block resuming, so 300 still
    // gives a route at 300.
    const Case cases[] = {
        {"no entry", std::nullopt, std::nullopt},
        {"1234.7 s, not completed", at(1234.7, 7000), 1234},
        {"completed", at(1234.7, 7000, true), std::nullopt},
        {"completed false", at(90.2, 7000, false), 90},
        {"position 0", at(0, 7000), std::nullopt},
        {"below one second", at(0.6, 7000), std::nullopt},
        {"no known length", at(300, 0), 300},
        {"position not a number", at(std::nan(""), 7000), std::nullopt},
        {"position infinite", at(inf, 7000), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto resume = filmResume(m, c.entry);
        // The check is fatal so that the dereferences below never touch an empty optional when a
        // case expects no route.
        ASSERT_EQ(resume.has_value(), c.resumeAt.has_value());
        if (!resume) continue;
        EXPECT_EQ(resume->resumeAt, *c.resumeAt);
        EXPECT_EQ(resume->logoUrl, std::nullopt) << "the resume route carries no logo";
        // The resume route takes its id from the stored entry, while the TMDB id always comes from
        // the page.
        EXPECT_EQ(resume->imdbId, c.entry->imdbId);
        EXPECT_EQ(resume->tmdbId, 603);
    }
}

// Any title lacking a usable IMDb id is addressed as "tmdb:" plus its TMDB number in routes, keys
// and requests; the watchlist entry and the watched mark keep the IMDb field empty instead.
TEST(TitleRoutes, TitlesWithoutAnImdbIdAreAskedForByTheirTmdbId)
{
    MovieDetail m = film(std::nullopt);
    m.tmdbId = 550;
    EXPECT_EQ(filmPlay(m).imdbId, QStringLiteral("tmdb:550"));
    EXPECT_EQ(filmPlay(film(QString())).imdbId, QStringLiteral("tmdb:603")) << "an empty id counts as none";
    // Stored under tmdb:550 with an empty IMDb id; an entry saved by the player carries the id
    // the route had.
    const WatchlistEntry listed = listEntry(m);
    // The list entry stores the TMDB number as the string "550" and leaves the IMDb field empty,
    // yet stableId still yields the tmdb: form.
    EXPECT_EQ(listed.imdbId, QString());
    EXPECT_EQ(listed.tmdbId, QStringLiteral("550"));
    EXPECT_EQ(listed.type, QStringLiteral("movie"));
    EXPECT_EQ(listed.stableId(), QStringLiteral("tmdb:550"));
    // Resume gives the page's tmdb:550 form whether the stored entry's IMDb id is empty or already
    // carries that form.
    EXPECT_EQ(filmResume(m, at(100, 7000, std::nullopt, QString()))->imdbId, QStringLiteral("tmdb:550"));
    EXPECT_EQ(filmResume(m, at(100, 7000, std::nullopt, QStringLiteral("tmdb:550")))->imdbId, QStringLiteral("tmdb:550"));

    const TvDetail s = show(std::nullopt);
    EXPECT_EQ(seriesPlay(s, 1).imdbId, QStringLiteral("tmdb:1399"));
    const auto ep = episode(3);
    // Episode keys join the id, season and episode number with colons, so the fallback id sits at
    // the front: tmdb:1399:1:3.
    EXPECT_EQ(episodeKey(s, ep, 1), QStringLiteral("tmdb:1399:1:3"));
    EXPECT_EQ(episodeRoute(s, ep, 1, std::nullopt, true).imdbId, QStringLiteral("tmdb:1399"));
    const StreamRequest request = prefetchRequest(s, ep, 1);
    EXPECT_EQ(request.imdbId, QStringLiteral("tmdb:1399"));
    // The watched mark leaves the IMDb id empty, like the list entry above, and does not write the
    // tmdb: form the routes use.
    EXPECT_EQ(watchedMark(s, ep, 1, 5).imdbId, QString());
}

TEST(TitleRoutes, SeriesPlayStartsEpisodeOneOfTheChosenSeasonAndResumeTakesTheNewestUnfinishedEpisode)
{
    const TvDetail s = show();
    const PlayRoute play = seriesPlay(s, 2);
    EXPECT_EQ(play.type, ContentType::tv);
    EXPECT_EQ(play.season, 2);
    EXPECT_EQ(play.episode, 1);
    EXPECT_EQ(play.resumeAt, 0);
    EXPECT_EQ(play.logoUrl, s.logoUrl);

    // Builds an episode entry of type tv; the TMDB id is optional so a case can match a series
    // only by IMDb id or only by TMDB number, and the type can be overridden to test a film.
    auto ep = [](QString imdb, std::optional<QString> tmdb, std::int64_t season, std::int64_t number, double progress,
                 double duration, QString type = QStringLiteral("tv")) {
        ProgressEntry e = at(progress, duration, std::nullopt, std::move(imdb));
        e.tmdbId = std::move(tmdb);
        e.type = std::move(type);
        e.season = season;
        e.episode = number;
        return e;
    };
    struct Case {
        const char* name;
        std::vector<ProgressEntry> continueWatching; // newest first
        std::optional<std::pair<std::int64_t, std::int64_t>> episode;
        std::int64_t resumeAt = 0;
    };
    // A match needs the IMDb id tt0944947 or, with an empty IMDb id, the TMDB string "1399" with
    // type tv. In the fourth case an unrelated newer entry is passed over and the older match at
    // 99 s wins. In the last case 2200 of 2400 s (about 91.7 %) counts as watched. The older
    // unfinished episode 8 is not offered instead, so only the newest matching entry decides.
    const Case cases[] = {
        {"nothing watched", {}, std::nullopt},
        {"by IMDb id", {ep("tt0944947", std::nullopt, 2, 4, 1234.7, 3600)}, std::pair{2ll, 4ll}, 1234},
        {"by TMDB id", {ep("", QStringLiteral("1399"), 1, 2, 61.9, 3600)}, std::pair{1ll, 2ll}, 61},
        {"another title first", {ep("tt1", QStringLiteral("7"), 1, 1, 500, 3600), ep("tt0944947", {}, 3, 1, 99, 3600)},
         std::pair{3ll, 1ll}, 99},
        {"a film of the same TMDB number is not an episode", {ep("", QStringLiteral("1399"), 1, 1, 500, 3600, "movie")},
         std::nullopt},
        {"the newest episode counts as watched (92 %)", {ep("tt0944947", {}, 1, 9, 2200, 2400), ep("tt0944947", {}, 1, 8, 100, 2400)},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto resume = seriesResume(s, c.continueWatching);
        ASSERT_EQ(resume.has_value(), c.episode.has_value());
        if (!resume) continue;
        // Season and episode come from the stored entry, not from the page's chosen season.
        EXPECT_EQ(resume->season, c.episode->first);
        EXPECT_EQ(resume->episode, c.episode->second);
        EXPECT_EQ(resume->resumeAt, c.resumeAt);
        // Like the film resume, a series resume route carries no logo.
        EXPECT_EQ(resume->logoUrl, std::nullopt);
        EXPECT_EQ(resume->tmdbId, 1399);
    }
}

TEST(TitleRoutes, EpisodeRowStatesAndTheRoutesOfAClick)
{
    const TvDetail s = show();
    struct Case {
        const char* name;
        std::optional<ProgressEntry> entry;
        EpisodeState state;
        const char* percent;
        std::int64_t clickResumeAt;
    };
    // Percent text truncates: 616.8 of 2400 is 25.7 % and shows "25%". 2200 of 2400 is 91.67 % and
    // shows "91%", yet it counts as watched, as does exactly 2160 of 2400 (90 %). Completed wins
    // over position: 300 of 2400 shows "12%" but counts as watched. With duration 0 the text is
    // empty and the state is none, yet a click still resumes at 30. NaN gives empty text and no
    // resume.
    const Case cases[] = {
        {"never played", std::nullopt, EpisodeState::none, "", 0},
        {"a quarter", at(600, 2400), EpisodeState::inProgress, "25%", 600},
        {"25.7 %", at(616.8, 2400), EpisodeState::inProgress, "25%", 616},
        {"about 92 %", at(2200, 2400), EpisodeState::watched, "91%", 0},
        {"exactly 90 %", at(2160, 2400), EpisodeState::watched, "90%", 0},
        {"completed at 0", at(0, 0, true), EpisodeState::watched, "", 0},
        {"completed early", at(300, 2400, true), EpisodeState::watched, "12%", 0},
        {"no known length", at(30, 0), EpisodeState::none, "", 30},
        {"position 0", at(0, 2400), EpisodeState::none, "0%", 0},
        {"position not a number", at(std::nan(""), 2400), EpisodeState::none, "", 0},
    };
    const auto ep = episode(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(episodeState(c.entry), c.state);
        // percentText needs an entry, so it is only checked when the case has one.
        if (c.entry) {
            EXPECT_EQ(percentText(*c.entry), QString::fromUtf8(c.percent));
        }
        // With the last flag true, a click resumes at the truncated stored position unless the
        // episode counts as watched or has no usable position, in which case it starts at 0. With
        // the flag false it always starts at 0.
        const PlayRoute click = episodeRoute(s, ep, 1, c.entry, true);
        EXPECT_EQ(click.resumeAt, c.clickResumeAt);
        EXPECT_EQ(click.season, 1);
        EXPECT_EQ(click.episode, 5);
        EXPECT_EQ(click.logoUrl, s.logoUrl);
        EXPECT_EQ(episodeRoute(s, ep, 1, c.entry, false).resumeAt, 0) << "from the beginning";
    }
}

TEST(TitleRoutes, AnEpisodeWithoutSeasonOrNumberTakesThePagesSeasonAndZero)
{
    const TvDetail s = show();
    const auto ep = episode(7, std::nullopt, std::nullopt);
    // Without a name the title is just the number, a dot and a space.
    EXPECT_EQ(episodeTitle(ep), QStringLiteral("7. "));
    // The episode's missing season falls back to the season argument 2, and the key, route,
    // prefetch request and watched mark all agree on it.
    EXPECT_EQ(episodeKey(s, ep, 2), QStringLiteral("tt0944947:2:7"));
    EXPECT_EQ(episodeRoute(s, ep, 2, std::nullopt, true).season, 2);
    EXPECT_EQ(prefetchRequest(s, ep, 2).season, 2);
    EXPECT_EQ(watchedMark(s, ep, 2, 1).season, 2);
    // A missing episode number becomes 0 in the key.
    EXPECT_EQ(episodeKey(s, episode(std::nullopt), 1), QStringLiteral("tt0944947:1:0"));
}

TEST(TitleRoutes, WatchedMarkAndPrefetchRequestCarryTheEpisode)
{
    const TvDetail s = show();
    const auto ep = episode(3);
    // The last argument is stored unchanged as the mark's updatedAt.
    const ProgressEntry mark = watchedMark(s, ep, 1, 1'700'000'000'123);
    EXPECT_EQ(mark.imdbId, QStringLiteral("tt0944947"));
    EXPECT_EQ(mark.tmdbId, QStringLiteral("1399"));
    EXPECT_EQ(mark.type, QStringLiteral("tv"));
    EXPECT_EQ(mark.season, 1);
    EXPECT_EQ(mark.episode, 3);
    // The mark states "watched" through completed = true with zero progress and duration, not
    // through a position past 90 %.
    EXPECT_EQ(mark.progress, 0);
    EXPECT_EQ(mark.duration, 0);
    EXPECT_EQ(mark.completed, true);
    EXPECT_EQ(mark.updatedAt, 1'700'000'000'123);
    EXPECT_EQ(mark.background, s.backdropUrl);

    const StreamRequest r = prefetchRequest(s, ep, 1);
    EXPECT_EQ(r.type, ContentType::tv);
    // Prefetch requests ask for "ara" subtitles as the default track and always start at 0.
    EXPECT_EQ(r.subLang, QStringLiteral("ara"));
    EXPECT_TRUE(r.subDefault);
    EXPECT_EQ(r.resumeAt, 0);
    EXPECT_EQ(r.season, 1);
    EXPECT_EQ(r.episode, 3);
    EXPECT_EQ(r.tmdbId, 1399);
}

} // namespace
} // namespace vezl::test
