// The player screen's rules over the real player model, whose adapters are fakes that record
// what they are asked: what reaches the playback is read from the adapter and the model.
#include "app/App/AppDelegate.h"
#include "app/Screens/Player/PlayerScreenModel.h"
#include "platform/Dispatch/FakeScheduler.h"
#include "platform/Dispatch/NotificationCenter.h"
#include "tests/app/Player/Session/SubtitleRig.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <chrono>
#include <functional>
#include <memory>

using namespace std::chrono_literals;
using namespace vezl;
using namespace vezl::test;
using Panel = vezl::PlayerScreenModel::Panel;

namespace {

// The key the progress store files this episode under, the same id, season and episode the sources
// are served for.
const QString kEpisodeKey = QStringLiteral("tt0903747:1:8");

// Episode 8 of 7 to 9, offered by two servers; episode 9 is its next.
PlaybackTarget eighthEpisode() { return PlaybackTarget::fromRoute(episodeRoute(42, 1, 8)); }

// Fills the live session with three channels whose id and stream are the same URL, points it at
// the middle one, and returns a live route to that stream. Zapping therefore has one channel on
// each side.
PlaybackTarget liveChannels(AppEnvironment& env)
{
    std::vector<LiveChannel> channels;
    for (int i = 0; i < 3; ++i) {
        LiveChannel c;
        c.id = c.streamUrl = QStringLiteral("https://live.example/%1.m3u8").arg(i);
        c.name = QStringLiteral("Channel %1").arg(i);
        channels.push_back(c);
    }
    env.liveSession().setChannels(channels);
    env.liveSession().setIndex(1);
    PlayRoute route;
    route.title = QStringLiteral("TV");
    route.isLive = true;
    route.directUrl = channels[1].streamUrl;
    return PlaybackTarget::fromRoute(route);
}

// A film in Matroska: the own engine's path, the one with embedded tracks.
PlaybackTarget matroskaLink() { return PlaybackTarget::direct(QUrl(QStringLiteral("https://media.example/film.mkv"))); }

enum class Playback { started, notStarted };

// Builds a player over a fake engine for the given target, starting it or not, and a screen model
// attached to it with its own scheduler and notification center. advance moves only the screen's
// timers.
struct ScreenRig {
    PlayerRig rig;
    plat::FakeScheduler scheduler; // the screen's own timers, apart from the player's
    plat::NotificationCenter center;
    std::unique_ptr<PlayerModel> player;
    std::unique_ptr<PlayerScreenModel> model = std::make_unique<PlayerScreenModel>();

    explicit ScreenRig(Playback playback = Playback::started,
                       std::function<PlaybackTarget(AppEnvironment&)> target = [](AppEnvironment&) {
                           return eighthEpisode();
                       })
    {
        nlohmann::json episodes = nlohmann::json::array();
        for (int n : {7, 8, 9}) episodes.push_back({{"episode_number", n}, {"name", "Episode"}});
        // Season 1 of show 42 lists episodes 7 to 9, so the player can find 9 as the next episode.
        rig.tmdb.serve("/tv/42/season/1",
                       HttpAnswer::bytes(nlohmann::json{{"episodes", episodes}}.dump(), "application/json"));
        // Two sources for the episode, so sources() can reach two and the source panel has a
        // second entry to pick.
        rig.serveSources("series", "tt0903747:1:8", {"/e8a.m3u8", "/e8b.m3u8"});
        player = rig.model(target(*rig.env));
        if (playback == Playback::started) {
            rig.startAndWait(*player);
            // The wait for sources and a next episode is skipped for a direct link or a live
            // channel, which have neither.
            if (player->target().route() && !player->isLiveChannel()) {
                EXPECT_TRUE(waitUntil([&] { return player->sources().size() == 2 && player->nextEpisode(); }));
            }
        }
        model->setScheduler(scheduler);
        model->setNotificationCenter(center);
        model->setPlayer(player.get());
    }
    ~ScreenRig()
    {
        model.reset();
        player->teardown();
    }
    void advance(plat::Clock::Duration d) { scheduler.advance(d); }
    FakePlaybackEngine& engine() { return rig.current(); }
    // Playback nears its end: the up-next card comes up.
    void nearTheEnd() { engine().progress(80, 100); }
};

} // namespace

// Each case bumps the chrome and looks at both sides of the three-second mark. At 2999 ms it is
// still up. At 3000 ms it hides only if playback has started and no up-next card, error or panel
// holds it, and the cursor hides with it.
TEST(PlayerScreenModel, ChromeHidesThreeSecondsAfterABumpOnlyWhenNothingHoldsIt)
{
    struct Case {
        const char* name;
        Playback playback;
        bool upNext, error;
        Panel panel;
        bool hides;
    };
    const Case cases[] = {
        {"playing, idle", Playback::started, false, false, Panel::None, true},
        {"not started", Playback::notStarted, false, false, Panel::None, false},
        {"up-next card", Playback::started, true, false, Panel::None, false},
        {"error", Playback::started, false, true, Panel::None, false},
        {"panel open", Playback::started, false, false, Panel::Speed, false},
    };
    for (const Case& c : cases) {
        ScreenRig s(c.playback);
        if (c.upNext) s.nearTheEnd();
        if (c.error) s.engine().error(QStringLiteral("decode failed"));
        // Confirms the setup really produced the holding state before the timing is judged.
        ASSERT_EQ(s.player->upNextActive(), c.upNext) << c.name;
        ASSERT_EQ(s.player->errorText().has_value(), c.error) << c.name;
        if (c.panel != Panel::None) s.model->togglePanel(c.panel);
        s.model->bumpChrome();
        s.advance(2999ms);
        EXPECT_TRUE(s.model->chromeVisible()) << c.name;
        s.advance(1ms);
        EXPECT_EQ(s.model->chromeVisible(), !c.hides) << c.name;
        EXPECT_EQ(s.model->cursorHidden(), c.hides) << c.name;
        // The timer is not restarted: the chrome stays until the next movement or action.
        s.advance(10s);
        EXPECT_EQ(s.model->chromeVisible(), !c.hides) << c.name;
    }
}

TEST(PlayerScreenModel, PlaybackStartingLateDoesNotRestartAnExpiredTimer)
{
    // The bump expires while nothing has started. Starting afterwards does not re-arm the hide, so
    // the chrome stays up until a pointer move begins a fresh three seconds.
    ScreenRig s(Playback::notStarted);
    s.model->bumpChrome();
    s.advance(4s);
    s.rig.startAndWait(*s.player);
    s.advance(10s);
    EXPECT_TRUE(s.model->chromeVisible());
    s.model->pointerMoved(50, 50);
    s.advance(3s);
    EXPECT_FALSE(s.model->chromeVisible());
}

// A move counts only when it exceeds 1.5 on some axis: 1.5 on both axes at once does not count,
// while 1.6 on one axis does. Any move unhides the cursor, but only a counted move shows the
// chrome and updates lastHover.
TEST(PlayerScreenModel, PointerMovementCountsOnlyPastThreshold)
{
    struct Case {
        double dx, dy;
        bool counts;
    };
    const Case cases[] = {{1.5, 0, false}, {0, 1.5, false},   {1.5, -1.5, false}, {1.6, 0, true},
                          {0, -1.6, true}, {-1.6, 0.2, true}, {0, 0, false}};
    ScreenRig s;
    for (const Case& c : cases) {
        s.model->pointerMoved(100, 100);
        s.model->pointerMoved(-100, -100); // far away, then back: the start of each case
        s.model->pointerMoved(100, 100);
        // Three seconds after the counted move back to 100,100, the chrome and cursor are hidden;
        // each case starts from that point.
        s.advance(3s);
        ASSERT_FALSE(s.model->chromeVisible());
        ASSERT_TRUE(s.model->cursorHidden());
        s.model->pointerMoved(100 + c.dx, 100 + c.dy);
        EXPECT_FALSE(s.model->cursorHidden()) << "any movement brings the pointer back";
        EXPECT_EQ(s.model->chromeVisible(), c.counts) << c.dx << "," << c.dy;
        EXPECT_EQ(s.model->lastHover(), c.counts ? QPointF(100 + c.dx, 100 + c.dy) : QPointF(100, 100));
    }
}

// The 1,1 step is under the threshold, so the hide still fires three seconds after the first move,
// at 2 s plus 1 s.
TEST(PlayerScreenModel, SmallMovementsDoNotRestartTheTimer)
{
    ScreenRig s;
    s.model->pointerMoved(10, 10);
    s.advance(2s);
    s.model->pointerMoved(11, 11);
    s.advance(1s);
    EXPECT_FALSE(s.model->chromeVisible());
}

// While the pointer is over the chrome nothing hides it, here for 20 s. Leaving starts a full new
// three seconds, checked at 2.9 s and at 3.0 s.
TEST(PlayerScreenModel, PointerOverTheChromeHoldsItAndLeavingBumpsIt)
{
    ScreenRig s;
    s.model->bumpChrome();
    s.advance(1s);
    s.model->chromeEntered();
    s.advance(20s);
    EXPECT_TRUE(s.model->chromeVisible());
    s.model->chromeExited();
    s.advance(2900ms);
    EXPECT_TRUE(s.model->chromeVisible());
    s.advance(100ms);
    EXPECT_FALSE(s.model->chromeVisible());
}

// Appearing starts the player, which makes one engine and one load. Disappearing tears it down
// once and drops the hide timer, so 5 s later the chrome is still up.
TEST(PlayerScreenModel, AppearingStartsPlaybackAndDisappearingTearsItDownAndStopsTheTimer)
{
    ScreenRig s(Playback::notStarted);
    s.model->appeared();
    ASSERT_TRUE(waitUntil([&] { return s.player->started(); }));
    ASSERT_EQ(s.rig.made.size(), 1u);
    EXPECT_EQ(s.engine().loads.size(), 1u);
    EXPECT_EQ(s.engine().teardowns, 0);
    s.model->disappeared();
    EXPECT_TRUE(s.player->tornDown());
    EXPECT_EQ(s.engine().teardowns, 1);
    s.advance(5s);
    EXPECT_TRUE(s.model->chromeVisible());
}

// With a panel open, a click passing false only closes the panel, with no toggle and no flash. A
// click passing true keeps the panel open and toggles playback.
TEST(PlayerScreenModel, ClickOnThePictureClosesAPanelButButtonsToggleWithItOpen)
{
    ScreenRig s;
    s.model->togglePanel(Panel::Subs);
    s.model->surfaceClicked(false);
    EXPECT_EQ(s.model->activePanel(), Panel::None);
    EXPECT_EQ(s.engine().toggles, 0) << "no toggle";
    EXPECT_EQ(s.model->flashId(), 0) << "no flash";

    s.model->togglePanel(Panel::Subs);
    // The hook changes the status inside the toggle, so the flash shows what playback became:
    // playing gives the pause icon.
    s.engine().whenToggled = [&] { s.engine().snapshot(PlaybackStatus::playing); };
    s.model->surfaceClicked(true);
    EXPECT_EQ(s.model->activePanel(), Panel::Subs);
    EXPECT_EQ(s.engine().toggles, 1);
    EXPECT_EQ(s.model->flashIcon(), "pause.fill") << "the status read right after the toggle";

    s.engine().whenToggled = [&] { s.engine().snapshot(PlaybackStatus::paused); };
    s.model->handleKey(Qt::Key_Space, Qt::NoModifier);
    EXPECT_EQ(s.model->activePanel(), Panel::Subs);
    EXPECT_EQ(s.engine().toggles, 2);
    EXPECT_EQ(s.model->flashIcon(), "play.fill");
}

TEST(PlayerScreenModel, WithoutAnEngineAClickOnlyFlashesPlayAndBumps)
{
    // Torn down while playing: the status stays, the engine is gone.
    ScreenRig s;
    // The flash follows the status alone. The last status, playing, still gives pause.fill after
    // teardown, and no toggle reaches the missing engine.
    s.engine().snapshot(PlaybackStatus::playing);
    s.player->teardown();
    ASSERT_EQ(s.player->engine(), nullptr);
    s.model->surfaceClicked(false);
    EXPECT_EQ(s.model->flashIcon(), "pause.fill");
    EXPECT_EQ(s.engine().toggles, 0);

    // Not started: loading, and no engine at all.
    ScreenRig idle(Playback::notStarted);
    // Never started, so the status is loading: the play icon shows, and the click makes no engine.
    idle.model->surfaceClicked(false);
    EXPECT_EQ(idle.model->flashIcon(), "play.fill");
    EXPECT_TRUE(idle.rig.made.empty());
    EXPECT_EQ(idle.scheduler.pendingCount(), 2u) << "the flash's timer and the bumped chrome's";
}

// Five changes in all: open, close, open Subs, switch to Audio, close. Switching between panels is
// one change, not a close followed by an open.
TEST(PlayerScreenModel, TogglePanelOpensReplacesAndCloses)
{
    ScreenRig s;
    QSignalSpy changed(s.model.get(), &PlayerScreenModel::activePanelChanged);
    s.model->togglePanel(Panel::Stats);
    EXPECT_EQ(s.model->activePanel(), Panel::Stats);
    s.model->togglePanel(Panel::Stats);
    EXPECT_EQ(s.model->activePanel(), Panel::None);
    s.model->togglePanel(Panel::Subs);
    s.model->togglePanel(Panel::Audio);
    EXPECT_EQ(s.model->activePanel(), Panel::Audio);
    s.model->panelDone();
    EXPECT_EQ(s.model->activePanel(), Panel::None);
    EXPECT_EQ(changed.count(), 5);
}

// Each flash gets a new id and its own 0.55 s timer. When the first timer fires, 250 ms after the
// second flash, it leaves the newer icon alone. The newer icon clears only 0.55 s after it was
// set.
TEST(PlayerScreenModel, ANewerFlashOutlivesTheTimerOfTheOlderOne)
{
    ScreenRig s;
    s.model->flash("pause.fill");
    s.advance(300ms);
    s.model->flash("play.fill");
    EXPECT_EQ(s.model->flashId(), 2);
    s.advance(250ms); // the first flash's time is up
    EXPECT_EQ(s.model->flashIcon(), "play.fill");
    s.advance(299ms);
    EXPECT_EQ(s.model->flashIcon(), "play.fill");
    s.advance(1ms); // 0.55 s after the second
    EXPECT_EQ(s.model->flashIcon(), "");
}

// Appearing and a flash leave two timers pending. Destroying the screen cancels both, so the later
// advance runs nothing.
TEST(PlayerScreenModel, TimersPendingWhenTheScreenGoesNeverTouchIt)
{
    ScreenRig s;
    s.model->appeared();
    s.model->flash("play.fill");
    EXPECT_EQ(s.scheduler.pendingCount(), 2u);
    s.model.reset();
    EXPECT_EQ(s.scheduler.pendingCount(), 0u);
    s.advance(5s); // nothing left to run against the freed model
}

TEST(PlayerScreenModel, KeysWithoutModifiersRunTheirActions)
{
    using Check = std::function<void(ScreenRig&, const char*)>;
    // Builds a check on the seek offsets the engine received.
    const auto seeks = [](std::vector<double> expected) -> Check {
        return [expected](ScreenRig& s, const char* name) { EXPECT_EQ(s.engine().seeksBy, expected) << name; };
    };
    // The volume the model keeps, its mute flag, and the last volume the adapter received.
    const auto volume = [](double expected, bool muted, float heard) -> Check {
        return [=](ScreenRig& s, const char* name) {
            EXPECT_NEAR(s.player->volume(), expected, 1e-9) << name;
            EXPECT_EQ(s.player->muted(), muted) << name;
            ASSERT_FALSE(s.engine().volumes.empty()) << name;
            EXPECT_NEAR(s.engine().volumes.back(), heard, 1e-6) << name;
        };
    };
    // Checks the session's index and that the last load was that channel's stream.
    const auto channel = [](int expected) -> Check {
        return [expected](ScreenRig& s, const char* name) {
            EXPECT_EQ(s.player->activeIndex(), expected) << name;
            EXPECT_EQ(s.engine().loads.back().url, QUrl(QStringLiteral("https://live.example/%1.m3u8").arg(expected)))
                << name;
        };
    };
    struct Case {
        const char* name;
        Qt::Key key;
        bool live, muted;
        double volume;
        Check check;
    };
    // The volume moves 0.05 per step, and 0.98 up or 0.02 down clamp to 1 and 0. While muted, up
    // unmutes at one step from silence, 0.05, not from the kept 0.8; down unmutes at 0. On a live
    // route the arrows zap from the middle channel, and left leads to no seek.
    const Case cases[] = {
        {"left seeks back", Qt::Key_Left, false, false, 1, seeks({-10})},
        {"right seeks on", Qt::Key_Right, false, false, 1, seeks({10})},
        {"left on a live route still asks (the model ignores it)", Qt::Key_Left, true, false, 1, seeks({})},
        {"up raises the volume, clamped", Qt::Key_Up, false, false, 0.98, volume(1, false, 1)},
        {"down lowers it, clamped", Qt::Key_Down, false, false, 0.02, volume(0, false, 0)},
        {"up while muted unmutes at one step", Qt::Key_Up, false, true, 0.8, volume(0.05, false, 0.05f)},
        {"down while muted stays silent", Qt::Key_Down, false, true, 0.8, volume(0, false, 0)},
        {"up on a live route: next channel", Qt::Key_Up, true, false, 0.5, channel(2)},
        {"down on a live route: previous channel", Qt::Key_Down, true, true, 0.5, channel(0)},
        {"m mutes", Qt::Key_M, false, false, 0.5, volume(0.5, true, 0)},
        {"m unmutes", Qt::Key_M, false, true, 0.5, volume(0.5, false, 0.5f)},
        {"p floats the picture",
         Qt::Key_P,
         false,
         false,
         0.5,
         [](ScreenRig& s, const char* name) { EXPECT_TRUE(s.player->pipActive()) << name; }},
    };
    for (const Case& c : cases) {
        // A fresh rig for each case, so volume, mute and the live session start clean.
        ScreenRig s(Playback::started, [&](AppEnvironment& env) { return c.live ? liveChannels(env) : eighthEpisode(); });
        s.player->setVolume(c.volume);
        s.player->setMuted(c.muted);
        const std::size_t loads = s.engine().loads.size();
        // A counted move plus 3 s hides the chrome first, so the last check shows that the key
        // itself brought it back.
        s.model->pointerMoved(10, 10);
        s.advance(3s);
        ASSERT_FALSE(s.model->chromeVisible());
        EXPECT_TRUE(s.model->handleKey(c.key, Qt::NoModifier)) << c.name;
        c.check(s, c.name);
        // On live routes a zap loads a new channel, so the load count is compared only for the
        // other cases.
        if (!c.live) {
            EXPECT_EQ(s.engine().loads.size(), loads) << c.name << ": nothing else reached the playback";
        }
        EXPECT_TRUE(s.model->chromeVisible()) << c.name << ": the chrome is bumped";
    }
}

TEST(PlayerScreenModel, KeysWithAModifierAndOtherKeysAreNotThePlayers)
{
    // Each of the four modifiers makes the screen decline every key, and an unknown key is
    // declined too. Nothing reaches playback. KeypadModifier on its own is let through.
    ScreenRig s;
    for (int mods : {int(Qt::ControlModifier), int(Qt::ShiftModifier), int(Qt::AltModifier), int(Qt::MetaModifier)}) {
        for (Qt::Key k : {Qt::Key_Space, Qt::Key_Left, Qt::Key_Up, Qt::Key_M, Qt::Key_P, Qt::Key_Escape, Qt::Key_F}) {
            EXPECT_FALSE(s.model->handleKey(k, mods)) << k << " " << mods;
        }
    }
    EXPECT_FALSE(s.model->handleKey(Qt::Key_A, Qt::NoModifier));
    EXPECT_EQ(s.engine().toggles, 0);
    EXPECT_TRUE(s.engine().seeksBy.empty());
    EXPECT_FALSE(s.player->muted());
    EXPECT_FALSE(s.player->pipActive());
    EXPECT_FALSE(s.player->tornDown());
    // An arrow of the keypad is still an arrow.
    EXPECT_TRUE(s.model->handleKey(Qt::Key_Right, Qt::KeypadModifier));
    EXPECT_EQ(s.engine().seeksBy, std::vector<double>{10});
}

TEST(PlayerScreenModel, EscapeClosesAPanelFirstThenThePlayerAndNeverBumps)
{
    ScreenRig s;
    QSignalSpy closed(s.model.get(), &PlayerScreenModel::closeRequested);
    // The first Escape only closes the panel and starts no hide timer; the old timer is already
    // spent, so nothing is pending. The second Escape tears down the player and asks to close.
    s.model->togglePanel(Panel::Subs);
    s.advance(3s); // a panel holds the chrome
    s.model->handleKey(Qt::Key_Escape, Qt::NoModifier);
    EXPECT_EQ(s.model->activePanel(), Panel::None);
    EXPECT_FALSE(s.player->tornDown());
    EXPECT_EQ(closed.count(), 0);
    EXPECT_EQ(s.scheduler.pendingCount(), 0u) << "no new hide timer";
    s.model->handleKey(Qt::Key_Escape, Qt::NoModifier);
    EXPECT_TRUE(s.player->tornDown());
    EXPECT_EQ(s.engine().teardowns, 1);
    EXPECT_EQ(closed.count(), 1);
}

TEST(PlayerScreenModel, FullScreenKeyOnlyAsksForFullScreen)
{
    // F only emits the request: no toggle, no teardown and no hide timer.
    ScreenRig s;
    QSignalSpy full(s.model.get(), &PlayerScreenModel::fullScreenToggleRequested);
    s.model->handleKey(Qt::Key_F, Qt::NoModifier);
    EXPECT_EQ(full.count(), 1);
    EXPECT_EQ(s.engine().toggles, 0);
    EXPECT_FALSE(s.player->tornDown());
    EXPECT_EQ(s.scheduler.pendingCount(), 0u) << "no bump";
}

TEST(PlayerScreenModel, EveryClickCountsAndAQuickPairAtOnePlaceIsAlsoADoubleClick)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds gap;
        QPointF second;
        int fullScreen;
    };
    // Two taps make a double click when they are at most 400 ms apart and close together, here 3
    // px on each axis. At 401 ms, or 20 px apart, they do not. Both taps toggle either way. A
    // fresh screen for each case keeps earlier taps out of the pairing.
    const Case cases[] = {
        {"quick pair", 200ms, {100, 100}, 1},
        {"at the interval", 400ms, {103, 97}, 1},
        {"too slow", 401ms, {100, 100}, 0},
        {"too far apart", 100ms, {120, 100}, 0},
    };
    ScreenRig s;
    for (const Case& c : cases) {
        auto screen = std::make_unique<PlayerScreenModel>();
        screen->setScheduler(s.scheduler);
        screen->setPlayer(s.player.get());
        const int toggles = s.engine().toggles;
        QSignalSpy full(screen.get(), &PlayerScreenModel::fullScreenToggleRequested);
        screen->surfaceTapped(100, 100);
        s.advance(c.gap);
        screen->surfaceTapped(c.second.x(), c.second.y());
        EXPECT_EQ(full.count(), c.fullScreen) << c.name;
        EXPECT_EQ(s.engine().toggles - toggles, 2) << c.name << ": both clicks toggle";
    }
    // A third quick click begins a new pair rather than completing another double click.
    QSignalSpy full(s.model.get(), &PlayerScreenModel::fullScreenToggleRequested);
    // Taps at 0, 100 and 200 ms: the first two pair up, and the third starts a new pair instead of
    // pairing with the second, so there is one request.
    for (int i = 0; i < 3; ++i) {
        s.model->surfaceTapped(50, 50);
        s.advance(100ms);
    }
    EXPECT_EQ(full.count(), 1);
}

TEST(PlayerScreenModel, TerminationSavesProgressForcedAndNotCompleted)
{
    ScreenRig s;
    // A save that comes too soon after the previous one is skipped, so 40 is not stored. The
    // termination notice forces a save of 40, not marked completed. Once the screen is gone the
    // notice saves nothing, and 40 stays.
    s.engine().progress(30, 100); // saved as playback goes
    s.engine().progress(40, 100); // too soon after: not saved
    ASSERT_EQ(s.rig.env->progress().get(kEpisodeKey)->progress, 30);
    s.center.post(vezl::AppDelegate::kWillTerminate);
    auto saved = s.rig.env->progress().get(kEpisodeKey);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->progress, 40);
    EXPECT_FALSE(saved->completed.value_or(false));
    s.model.reset();
    s.engine().progress(50, 100);
    s.center.post(vezl::AppDelegate::kWillTerminate);
    EXPECT_EQ(s.rig.env->progress().get(kEpisodeKey)->progress, 40);
}

TEST(PlayerScreenModel, ControlActionsCallThePlayerAndBump)
{
    // Every action bumps the chrome, yet only one hide timer is left pending, so each bump
    // replaces the previous timer. 1.4 clamps to 1, and the first aspect toggle goes to zoom.
    ScreenRig s;
    s.model->seekToFraction(0.4);
    s.model->changeVolume(1.4);
    s.model->toggleAspect();
    s.model->togglePiP();
    EXPECT_EQ(s.engine().fractions, std::vector<double>{0.4});
    EXPECT_EQ(s.player->volume(), 1.0);
    EXPECT_EQ(s.engine().volumes.back(), 1.0f);
    EXPECT_EQ(s.engine().aspects, std::vector<AspectMode>{AspectMode::zoom});
    EXPECT_TRUE(s.player->pipActive());
    EXPECT_FALSE(s.player->muted());
    EXPECT_EQ(s.scheduler.pendingCount(), 1u) << "one hide timer pending at a time";

    ScreenRig live(Playback::started, liveChannels);
    // zap(-1) from the middle channel lands on the first, and it bumps the chrome as well.
    live.model->zap(-1);
    EXPECT_EQ(live.player->activeIndex(), 0);
    EXPECT_EQ(live.scheduler.pendingCount(), 1u);
}

TEST(PlayerScreenModel, AChromeFadingOutUnderThePointerIsNoLeaving)
{
    ScreenRig s;
    // The up-next card holds the chrome, so leaving starts no timer beyond the one from the bump.
    // After the hide, a leave from the hidden chrome neither shows it again nor starts a timer.
    s.nearTheEnd(); // the up-next card holds the chrome
    ASSERT_TRUE(s.player->upNextActive());
    s.model->bumpChrome();
    s.model->chromeExited();
    EXPECT_EQ(s.scheduler.pendingCount(), 1u);
    s.player->cancelUpNext();
    s.advance(3s);
    ASSERT_FALSE(s.model->chromeVisible());
    s.model->chromeExited(); // the hidden chrome's hover ends
    EXPECT_FALSE(s.model->chromeVisible());
    EXPECT_EQ(s.scheduler.pendingCount(), 0u);
}

TEST(PlayerScreenModel, AChosenSpeedIsKeptAsThePreferredOneEvenWithoutAnEngine)
{
    // Without an engine, choosing a speed only stores the preference and makes no engine. The next
    // load then passes 1.25 to the engine.
    ScreenRig s(Playback::notStarted);
    s.model->setPrefs(&s.rig.env->prefs());
    s.model->chooseSpeed(1.25);
    EXPECT_DOUBLE_EQ(s.rig.env->prefs().playbackSpeed(), 1.25);
    EXPECT_TRUE(s.rig.made.empty());
    // The next load plays at it.
    s.rig.startAndWait(*s.player);
    EXPECT_EQ(s.engine().loads.back().playbackSpeed, 1.25f);
}

TEST(PlayerScreenModel, APanelChoiceCallsThePlayerThenClosesThePanel)
{
    using Check = std::function<void(ScreenRig&)>;
    struct Case {
        const char* name;
        Panel panel;
        std::function<void(PlayerScreenModel&)> choose;
        Check check;
        bool ownEngine = false;
    };
    // Every choice ends with the panel closed. The embedded-track case plays a Matroska link, the
    // path that has embedded tracks.
    const Case cases[] = {
        {"audio", Panel::Audio, [](PlayerScreenModel& m) { m.chooseAudio(2); },
         [](ScreenRig& s) { EXPECT_EQ(s.engine().audioSelections, std::vector<int>{2}); }},
        {"source", Panel::Sources, [](PlayerScreenModel& m) { m.chooseSource(1); },
         [](ScreenRig& s) {
             // Choosing source 1 loads the second served stream from the start.
             EXPECT_EQ(s.player->activeIndex(), 1);
             EXPECT_EQ(s.engine().loads.back().url, QUrl(QStringLiteral("https://media.example/e8b.m3u8")));
             EXPECT_EQ(s.engine().loads.back().startAtSec, 0);
         }},
        {"embedded track", Panel::Subs, [](PlayerScreenModel& m) { m.chooseEmbeddedSubtitle(4); },
         [](ScreenRig& s) { EXPECT_EQ(s.engine().embeddedSelections, std::vector<int>{4}); }, true},
        {"subtitles off", Panel::Subs, [](PlayerScreenModel& m) { m.chooseSubtitlesOff(); },
         [](ScreenRig& s) { EXPECT_TRUE(s.player->subsOff()); }},
        {"speed", Panel::Speed, [](PlayerScreenModel& m) { m.chooseSpeed(0.75); },
         [](ScreenRig& s) { EXPECT_EQ(s.engine().playbackSpeed(), 0.75f); }},
    };
    for (const Case& c : cases) {
        ScreenRig s(Playback::started,
                    [&](AppEnvironment&) { return c.ownEngine ? matroskaLink() : eighthEpisode(); });
        s.model->togglePanel(c.panel);
        c.choose(*s.model);
        c.check(s);
        EXPECT_EQ(s.model->activePanel(), Panel::None) << c.name;
    }
}

TEST(PlayerScreenModel, AChosenDownloadedSubtitleIsAppliedAndThePanelCloses)
{
    SubtitleRig subs;
    // Two subtitle services fail and one offers two Arabic files. The player picks the first on
    // its own, so choosing the second through the screen is a real change. The panel closes at
    // once, while the new subtitle arrives only after a wait.
    subs.breakTwoServices();
    subs.wyzie({"ar"}, {{"first", "/subs/first.srt"}, {"second", "/subs/second.srt"}});
    auto player = subs.film();
    subs.startAndDiscover(*player);
    ASSERT_EQ(player->subCandidates().size(), 2);
    ASSERT_TRUE(waitUntil([&] { return player->activeSubId() == player->subCandidates()[0].id; }));
    PlayerScreenModel screen;
    plat::FakeScheduler scheduler;
    screen.setScheduler(scheduler);
    screen.setPlayer(player.get());
    screen.togglePanel(Panel::Subs);
    const QString second = player->subCandidates()[1].id;
    screen.chooseSubtitle(second);
    EXPECT_EQ(screen.activePanel(), Panel::None);
    EXPECT_TRUE(waitUntil([&] { return player->activeSubId() == second; }));
    player->teardown();
}
