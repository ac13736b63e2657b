/*
 * Exercises VezlApp as built by TestAppParts::makeApp on the fake clock. The tests check when the
 * PIN lock applies and how rootState moves among locked, gate, shell and playing. They check the
 * order of effects when a profile is picked: the cloud mirror goes off, then the stores switch,
 * then navigation is reset. They also check that leaving a profile closes the player, and which
 * closed players open a title page.
 */
#include "tests/app/App/TestAppParts.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using vezl::AppRoute;
using vezl::ContentType;
using vezl::Navigator;
using vezl::PlaybackTarget;
using vezl::PlayRoute;
using vezl::VezlApp;

namespace {
// The cases below are written relative to this time.
constexpr double kNow = 1767225600; // the fake clock's wall time, in seconds

// A fixed imdb id and title; only live routes get a direct address.
PlayRoute film(std::optional<std::int64_t> tmdbId, ContentType type = ContentType::movie, bool live = false)
{
    PlayRoute route;
    route.type = type;
    route.imdbId = "tt1";
    route.tmdbId = tmdbId;
    route.title = "Title";
    route.isLive = live;
    if (live) route.directUrl = "https://live.example/ch.m3u8";
    return route;
}
} // namespace

TEST(VezlApp, LocksOnlyWithACodeWhoseOpenTimeHasRunOut)
{
    struct Case {
        std::optional<QString> code;
        double unlockedUntil;
        bool locked;
    };
    // Locked only with a non-empty code and an open time at or before now. One second later is
    // open. Without a lock the root starts at the gate.
    const Case cases[] = {
        {std::nullopt, 0, false},           {QString(), 0, false}, // an empty code is no code
        {QString("1234"), kNow, true},                             // equal to now: locked
        {QString("1234"), kNow + 1, false}, {QString("1234"), kNow - 1, true},
    };
    for (const Case& c : cases) {
        vezl::test::TestAppParts parts;
        auto app = parts.makeApp();
        // Set after construction: rootState follows the prefs without rebuilding the application.
        app->env()->prefs().setPinCode(c.code);
        app->env()->prefs().setUnlockedUntil(c.unlockedUntil);
        EXPECT_EQ(app->needsLock(), c.locked) << c.unlockedUntil - kNow;
        EXPECT_EQ(app->rootState(), c.locked ? VezlApp::RootState::locked : VezlApp::RootState::gate);
    }
}

TEST(VezlApp, OneUnlockHoldsForTheRunThroughProfileChanges)
{
    vezl::test::TestAppParts parts;
    auto app = parts.makeApp();
    app->env()->prefs().setPinCode(QString("4321"));
    ASSERT_EQ(app->rootState(), VezlApp::RootState::locked);
    QSignalSpy state(app.get(), &VezlApp::rootStateChanged);

    // Unlocking moves from locked to the gate.
    app->unlock();
    EXPECT_EQ(app->rootState(), VezlApp::RootState::gate);
    app->activateProfile("you");
    EXPECT_EQ(app->rootState(), VezlApp::RootState::shell);
    app->switchProfile();
    parts.clock.advance(std::chrono::hours(24));
    // A day has passed and the stored time is cleared, yet the profile still opens the shell: the
    // unlock holds for the whole run.
    app->env()->prefs().setUnlockedUntil(0); // a rebuild with an expired time
    app->activateProfile("kids");
    EXPECT_EQ(app->rootState(), VezlApp::RootState::shell);
    EXPECT_TRUE(app->profileIsKids());
    // Unlock to gate, activate to shell, switch to gate, activate to shell.
    EXPECT_EQ(state.count(), 4); // gate, shell, gate, shell
}

TEST(VezlApp, PickingAProfileSwitchesTheMirrorOffThenTheStoresThenTheNavigation)
{
    vezl::test::TestAppParts parts;
    auto app = parts.makeApp();
    auto& prefs = app->env()->prefs();
    Navigator* nav = app->nav();
    // Sync starts on, so the handler below can only see it off if picking the profile turned it
    // off first.
    ASSERT_TRUE(prefs.iCloudSyncEnabled());
    nav->push(AppRoute::movieDetail(5));
    QSignalSpy section(nav, &Navigator::sectionChanged);
    QSignalSpy path(nav, &Navigator::pathChanged);

    bool mirrorWasOffWhenActivated = false;
    // Records the mirror state at the moment prefs announces the new active profile.
    QObject::connect(&prefs, &vezl::PrefsStore::activeProfileChanged,
                     [&] { mirrorWasOffWhenActivated = !prefs.iCloudSyncEnabled(); });
    app->activateProfile("kids");
    EXPECT_TRUE(mirrorWasOffWhenActivated);
    EXPECT_EQ(prefs.activeProfile(), "kids");
    // Home was already shown, so no section signal; the one-route path is emptied with one path
    // signal.
    EXPECT_EQ(section.count(), 0); // already home
    EXPECT_EQ(path.count(), 1);
    EXPECT_EQ(nav->depth(), 0);
    ASSERT_TRUE(app->profile());
    EXPECT_EQ(app->profile()->id, "kids");

    nav->goToSearch();
    app->activateProfile("you");
    EXPECT_EQ(nav->section(), Navigator::Section::home);
    // The path was already empty, yet it is emptied with a signal, giving 2.
    EXPECT_EQ(path.count(), 2); // emptied again, observers told although it was empty

    // An unknown id changes nothing: the profile stays "you".
    app->activateProfile("nobody"); // unknown: nothing happens
    EXPECT_EQ(app->profile()->id, "you");
}

TEST(VezlApp, LeavingAProfileClosesThePlayerFirst)
{
    vezl::test::TestAppParts parts;
    auto app = parts.makeApp();
    app->activateProfile("you");
    app->setPlayback(PlaybackTarget::direct(QUrl("https://cdn.example/a.mkv")));
    ASSERT_EQ(app->rootState(), VezlApp::RootState::playing);
    std::vector<VezlApp::RootState> seen;
    // Records each state entered after this point.
    QObject::connect(app.get(), &VezlApp::rootStateChanged, [&] { seen.push_back(app->rootState()); });

    // Switching drops playback and the profile in one state change, straight to the gate.
    app->switchProfile();
    EXPECT_FALSE(app->playback());
    EXPECT_FALSE(app->profile());
    // Straight from playing to the gate: the shell is not shown on its own in between.
    EXPECT_EQ(seen, std::vector<VezlApp::RootState>{VezlApp::RootState::gate});
    EXPECT_EQ(app->env()->prefs().activeProfile(), "you"); // kept until the next pick
}

TEST(VezlApp, ClosingThePlayerOpensTheTitlePageOnlyForCatalogueTitlesThatAreNotLive)
{
    struct Case {
        const char* name;
        PlaybackTarget target;
        std::optional<AppRoute> page;
    };
    vezl::DubbedPlayRoute dubbed{"S", "s", "1", 2, "e2", vezl::DubbedKind::series, std::nullopt};
    // Only a catalogue route with a tmdbId that is not live opens a page, with tv giving
    // seriesDetail. Direct and dubbed targets leave the path alone.
    const Case cases[] = {
        {"film", PlaybackTarget::fromRoute(film(11)), AppRoute::movieDetail(11)},
        {"episode", PlaybackTarget::fromRoute(film(12, ContentType::tv)), AppRoute::seriesDetail(12)},
        {"no tmdb id", PlaybackTarget::fromRoute(film(std::nullopt)), std::nullopt},
        {"live", PlaybackTarget::fromRoute(film(13, ContentType::movie, true)), std::nullopt},
        {"pasted link", PlaybackTarget::direct(QUrl("file:///tmp/x.mkv")), std::nullopt},
        {"dubbed", PlaybackTarget::fromDubbed(dubbed), std::nullopt},
    };
    for (const Case& c : cases) {
        vezl::test::TestAppParts parts;
        auto app = parts.makeApp();
        app->activateProfile("you");
        // Two equal pushes give depth 2, so a replaced path shows as depth 1 and an untouched one
        // stays at 2.
        app->nav()->push(AppRoute::movieDetail(99));
        app->nav()->push(AppRoute::movieDetail(99));
        app->setPlayback(c.target);
        app->closeCurrentPlayer();
        EXPECT_FALSE(app->playback()) << c.name;
        if (c.page) {
            ASSERT_EQ(app->nav()->depth(), 1) << c.name;
            EXPECT_EQ(app->nav()->path().back(), *c.page) << c.name;
        } else {
            EXPECT_EQ(app->nav()->depth(), 2) << c.name;
        }
    }
}

TEST(VezlApp, ThePlayerCloseActionUsesTheTargetItWasBuiltWith)
{
    vezl::test::TestAppParts parts;
    auto app = parts.makeApp();
    app->activateProfile("you");
    const auto built = PlaybackTarget::fromRoute(film(21));
    app->setPlayback(built);
    // The current target is now the direct link, yet the close below opens the page of the target
    // it is given.
    app->setPlayback(PlaybackTarget::direct(QUrl("https://cdn.example/b.mp4")));
    app->closePlayer(built);
    ASSERT_EQ(app->nav()->depth(), 1);
    EXPECT_EQ(app->nav()->path().back(), AppRoute::movieDetail(21));
    EXPECT_FALSE(app->playback());

    app->nav()->showDetail(21, ContentType::movie);
    QSignalSpy path(app->nav(), &Navigator::pathChanged);
    // The page is already on top, so it is left alone and no path signal is sent.
    app->closePlayer(built); // already on top: unchanged
    EXPECT_EQ(path.count(), 0);
}
