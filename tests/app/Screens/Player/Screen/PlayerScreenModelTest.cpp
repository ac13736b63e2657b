#include "app/App/AppDelegate.h"
#include "app/Screens/Player/PlayerScreenModel.h"
#include "platform/Dispatch/FakeScheduler.h"
#include "platform/Dispatch/NotificationCenter.h"
#include "tests/app/Screens/Player/Screen/FakeScreenPlayer.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <chrono>
#include <functional>
#include <memory>

using namespace std::chrono_literals;
using vezl::PlayerScreenModel;
using Panel = vezl::PlayerScreenModel::Panel;
using vezl::test::FakeScreenPlayer;

namespace {
struct Screen {
    plat::FakeScheduler scheduler;
    plat::NotificationCenter center;
    FakeScreenPlayer player;
    std::unique_ptr<PlayerScreenModel> model = std::make_unique<PlayerScreenModel>();

    Screen()
    {
        model->setScheduler(scheduler);
        model->setNotificationCenter(center);
        model->setPlayer(&player);
    }
    void advance(plat::Clock::Duration d) { scheduler.advance(d); }
};
} // namespace

TEST(PlayerScreenModel, ChromeHidesThreeSecondsAfterABumpOnlyWhenNothingHoldsIt)
{
    struct Case {
        const char* name;
        bool started, upNext;
        QString error;
        Panel panel;
        bool hides;
    };
    const Case cases[] = {
        {"playing, idle", true, false, "", Panel::None, true},
        {"not started", false, false, "", Panel::None, false},
        {"up-next card", true, true, "", Panel::None, false},
        {"error", true, false, "تعذّر التشغيل", Panel::None, false},
        {"panel open", true, false, "", Panel::Speed, false},
    };
    for (const Case& c : cases) {
        Screen s;
        s.player.started = c.started;
        s.player.upNextActive = c.upNext;
        s.player.errorText = c.error;
        if (c.panel != Panel::None) s.model->togglePanel(c.panel);
        s.model->appeared();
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
    Screen s;
    s.player.started = false;
    s.model->appeared();
    s.advance(4s);
    s.player.started = true;
    s.advance(10s);
    EXPECT_TRUE(s.model->chromeVisible());
    s.model->pointerMoved(50, 50);
    s.advance(3s);
    EXPECT_FALSE(s.model->chromeVisible());
}

TEST(PlayerScreenModel, PointerMovementCountsOnlyPastThreshold)
{
    struct Case {
        double dx, dy;
        bool counts;
    };
    const Case cases[] = {{1.5, 0, false}, {0, 1.5, false},   {1.5, -1.5, false}, {1.6, 0, true},
                          {0, -1.6, true}, {-1.6, 0.2, true}, {0, 0, false}};
    for (const Case& c : cases) {
        Screen s;
        s.model->pointerMoved(100, 100);
        s.advance(3s);
        ASSERT_FALSE(s.model->chromeVisible());
        ASSERT_TRUE(s.model->cursorHidden());
        s.model->pointerMoved(100 + c.dx, 100 + c.dy);
        EXPECT_FALSE(s.model->cursorHidden()) << "any movement brings the pointer back";
        EXPECT_EQ(s.model->chromeVisible(), c.counts) << c.dx << "," << c.dy;
        EXPECT_EQ(s.model->lastHover(), c.counts ? QPointF(100 + c.dx, 100 + c.dy) : QPointF(100, 100));
    }
}

TEST(PlayerScreenModel, SmallMovementsDoNotRestartTheTimer)
{
    Screen s;
    s.model->pointerMoved(10, 10);
    s.advance(2s);
    s.model->pointerMoved(11, 11);
    s.advance(1s);
    EXPECT_FALSE(s.model->chromeVisible());
}

TEST(PlayerScreenModel, PointerOverTheChromeHoldsItAndLeavingBumpsIt)
{
    Screen s;
    s.model->appeared();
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

TEST(PlayerScreenModel, AppearingStartsPlaybackAndDisappearingTearsItDownAndStopsTheTimer)
{
    Screen s;
    s.model->appeared();
    EXPECT_EQ(s.player.calls, QStringList{"start"});
    s.model->disappeared();
    EXPECT_EQ(s.player.calls, (QStringList{"start", "teardown"}));
    s.advance(5s);
    EXPECT_TRUE(s.model->chromeVisible());
}

TEST(PlayerScreenModel, ClickOnThePictureClosesAPanelButButtonsToggleWithItOpen)
{
    Screen s;
    s.model->togglePanel(Panel::Subs);
    s.model->surfaceClicked(false);
    EXPECT_EQ(s.model->activePanel(), Panel::None);
    EXPECT_TRUE(s.player.calls.isEmpty()) << "no toggle";
    EXPECT_EQ(s.model->flashId(), 0) << "no flash";

    s.model->togglePanel(Panel::Subs);
    s.player.onToggle = [&] { s.player.status = "playing"; };
    s.model->surfaceClicked(true);
    EXPECT_EQ(s.model->activePanel(), Panel::Subs);
    EXPECT_EQ(s.player.calls, QStringList{"togglePlayPause"});
    EXPECT_EQ(s.model->flashIcon(), "pause.fill") << "the status read right after the toggle";

    s.player.onToggle = [&] { s.player.status = "paused"; };
    s.model->handleKey(Qt::Key_Space, Qt::NoModifier);
    EXPECT_EQ(s.model->activePanel(), Panel::Subs);
    EXPECT_EQ(s.model->flashIcon(), "play.fill");
}

TEST(PlayerScreenModel, WithoutAnEngineAClickOnlyFlashesPlayAndBumps)
{
    Screen s;
    s.player.hasEngine = false;
    s.player.status = "playing";
    s.model->surfaceClicked(false);
    EXPECT_EQ(s.model->flashIcon(), "pause.fill");
    s.player.status = "loading";
    s.model->surfaceClicked(false);
    EXPECT_EQ(s.model->flashIcon(), "play.fill");
    EXPECT_TRUE(s.player.calls.isEmpty());
}

TEST(PlayerScreenModel, TogglePanelOpensReplacesAndCloses)
{
    Screen s;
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

TEST(PlayerScreenModel, ANewerFlashOutlivesTheTimerOfTheOlderOne)
{
    Screen s;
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

TEST(PlayerScreenModel, TimersPendingWhenTheScreenGoesNeverTouchIt)
{
    Screen s;
    s.model->appeared();
    s.model->flash("play.fill");
    EXPECT_EQ(s.scheduler.pendingCount(), 2u);
    s.model.reset();
    EXPECT_EQ(s.scheduler.pendingCount(), 0u);
    s.advance(5s); // nothing left to run against the freed model
}

TEST(PlayerScreenModel, KeysWithoutModifiersRunTheirActions)
{
    struct Case {
        const char* name;
        Qt::Key key;
        bool live, muted;
        double volume;
        QStringList calls;
    };
    const Case cases[] = {
        {"left seeks back", Qt::Key_Left, false, false, 1, {"seekBy -10"}},
        {"right seeks on", Qt::Key_Right, false, false, 1, {"seekBy 10"}},
        {"left on a live route still asks (the model ignores it)", Qt::Key_Left, true, false, 1, {"seekBy -10"}},
        {"up raises the volume, clamped", Qt::Key_Up, false, false, 0.98, {"setVolume 1"}},
        {"down lowers it, clamped", Qt::Key_Down, false, false, 0.02, {"setVolume 0"}},
        {"up while muted unmutes at one step", Qt::Key_Up, false, true, 0.8, {"setVolume 0.05"}},
        {"down while muted stays silent", Qt::Key_Down, false, true, 0.8, {"setVolume 0"}},
        {"up on a live route: next channel", Qt::Key_Up, true, false, 0.5, {"zap 1"}},
        {"down on a live route: previous channel", Qt::Key_Down, true, true, 0.5, {"zap -1"}},
        {"m mutes", Qt::Key_M, false, false, 0.5, {"muted true"}},
        {"m unmutes", Qt::Key_M, false, true, 0.5, {"muted false"}},
        {"p floats the picture", Qt::Key_P, false, false, 0.5, {"togglePiP"}},
    };
    for (const Case& c : cases) {
        Screen s;
        s.player.isLiveChannel = c.live;
        s.player.muted = c.muted;
        s.player.volume = c.volume;
        s.model->pointerMoved(10, 10);
        s.advance(3s);
        ASSERT_FALSE(s.model->chromeVisible());
        EXPECT_TRUE(s.model->handleKey(c.key, Qt::NoModifier)) << c.name;
        EXPECT_EQ(s.player.calls, c.calls) << c.name;
        EXPECT_TRUE(s.model->chromeVisible()) << c.name << ": the chrome is bumped";
    }
}

TEST(PlayerScreenModel, KeysWithAModifierAndOtherKeysAreNotThePlayers)
{
    Screen s;
    for (int mods : {int(Qt::ControlModifier), int(Qt::ShiftModifier), int(Qt::AltModifier), int(Qt::MetaModifier)}) {
        for (Qt::Key k : {Qt::Key_Space, Qt::Key_Left, Qt::Key_Up, Qt::Key_M, Qt::Key_P, Qt::Key_Escape, Qt::Key_F}) {
            EXPECT_FALSE(s.model->handleKey(k, mods)) << k << " " << mods;
        }
    }
    EXPECT_FALSE(s.model->handleKey(Qt::Key_A, Qt::NoModifier));
    EXPECT_TRUE(s.player.calls.isEmpty());
    // An arrow of the keypad is still an arrow.
    EXPECT_TRUE(s.model->handleKey(Qt::Key_Right, Qt::KeypadModifier));
}

TEST(PlayerScreenModel, EscapeClosesAPanelFirstThenThePlayerAndNeverBumps)
{
    Screen s;
    QSignalSpy closed(s.model.get(), &PlayerScreenModel::closeRequested);
    s.model->togglePanel(Panel::Subs);
    s.advance(3s); // a panel holds the chrome
    s.model->handleKey(Qt::Key_Escape, Qt::NoModifier);
    EXPECT_EQ(s.model->activePanel(), Panel::None);
    EXPECT_TRUE(s.player.calls.isEmpty());
    EXPECT_EQ(closed.count(), 0);
    EXPECT_EQ(s.scheduler.pendingCount(), 0u) << "no new hide timer";
    s.model->handleKey(Qt::Key_Escape, Qt::NoModifier);
    EXPECT_EQ(s.player.calls, QStringList{"teardown"});
    EXPECT_EQ(closed.count(), 1);
}

TEST(PlayerScreenModel, FullScreenKeyOnlyAsksForFullScreen)
{
    Screen s;
    QSignalSpy full(s.model.get(), &PlayerScreenModel::fullScreenToggleRequested);
    s.model->handleKey(Qt::Key_F, Qt::NoModifier);
    EXPECT_EQ(full.count(), 1);
    EXPECT_TRUE(s.player.calls.isEmpty());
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
    const Case cases[] = {
        {"quick pair", 200ms, {100, 100}, 1},
        {"at the interval", 400ms, {103, 97}, 1},
        {"too slow", 401ms, {100, 100}, 0},
        {"too far apart", 100ms, {120, 100}, 0},
    };
    for (const Case& c : cases) {
        Screen s;
        QSignalSpy full(s.model.get(), &PlayerScreenModel::fullScreenToggleRequested);
        s.model->surfaceTapped(100, 100);
        s.advance(c.gap);
        s.model->surfaceTapped(c.second.x(), c.second.y());
        EXPECT_EQ(full.count(), c.fullScreen) << c.name;
        EXPECT_EQ(s.player.calls.count("togglePlayPause"), 2) << c.name << ": both clicks toggle";
    }
    // A third quick click begins a new pair rather than completing another double click.
    Screen s;
    QSignalSpy full(s.model.get(), &PlayerScreenModel::fullScreenToggleRequested);
    for (int i = 0; i < 3; ++i) {
        s.model->surfaceTapped(50, 50);
        s.advance(100ms);
    }
    EXPECT_EQ(full.count(), 1);
}

TEST(PlayerScreenModel, TerminationSavesProgressForcedAndNotCompleted)
{
    Screen s;
    s.center.post(vezl::AppDelegate::kWillTerminate);
    EXPECT_EQ(s.player.calls, QStringList{"saveProgress 1 0"});
    s.model.reset();
    s.center.post(vezl::AppDelegate::kWillTerminate);
    EXPECT_EQ(s.player.calls.size(), 1);
}

TEST(PlayerScreenModel, ControlActionsCallThePlayerAndBump)
{
    Screen s;
    s.model->seekToFraction(0.4);
    s.model->zap(-1);
    s.model->changeVolume(1.4);
    s.model->toggleAspect();
    s.model->togglePiP();
    EXPECT_EQ(s.player.calls,
              (QStringList{"seekToFraction 0.4", "zap -1", "setVolume 1", "toggleAspect", "togglePiP"}));
    EXPECT_FALSE(s.player.muted);
    EXPECT_EQ(s.scheduler.pendingCount(), 1u) << "one hide timer pending at a time";
}

TEST(PlayerScreenModel, AChromeFadingOutUnderThePointerIsNoLeaving)
{
    Screen s;
    s.player.upNextActive = true; // holds the chrome
    s.model->appeared();
    s.model->chromeExited();
    EXPECT_EQ(s.scheduler.pendingCount(), 1u);
    s.player.upNextActive = false;
    s.advance(3s);
    ASSERT_FALSE(s.model->chromeVisible());
    s.model->chromeExited(); // the hidden chrome's hover ends
    EXPECT_FALSE(s.model->chromeVisible());
    EXPECT_EQ(s.scheduler.pendingCount(), 0u);
}

namespace {
class FakePrefs : public QObject {
    Q_OBJECT
    Q_PROPERTY(double playbackSpeed MEMBER playbackSpeed)
public:
    double playbackSpeed = 1.0;
};
} // namespace

TEST(PlayerScreenModel, AChosenSpeedIsKeptAsThePreferredOneEvenWithoutAnEngine)
{
    Screen s;
    FakePrefs prefs;
    s.model->setPrefs(&prefs);
    s.model->chooseSpeed(1.25);
    EXPECT_DOUBLE_EQ(prefs.playbackSpeed, 1.25);
    EXPECT_EQ(s.player.calls, QStringList{"setPlaybackSpeed 1.25"});
}

TEST(PlayerScreenModel, APanelChoiceCallsThePlayerThenClosesThePanel)
{
    struct Case {
        Panel panel;
        std::function<void(PlayerScreenModel&)> choose;
        QString call;
    };
    const Case cases[] = {
        {Panel::Audio, [](PlayerScreenModel& m) { m.chooseAudio(2); }, "selectAudio 2"},
        {Panel::Sources, [](PlayerScreenModel& m) { m.chooseSource(1); }, "playSource 1 0"},
        {Panel::Subs, [](PlayerScreenModel& m) { m.chooseSubtitle("os-2"); }, "selectSubtitle os-2"},
        {Panel::Subs, [](PlayerScreenModel& m) { m.chooseEmbeddedSubtitle(4); }, "selectEmbeddedSubtitle 4"},
        {Panel::Subs, [](PlayerScreenModel& m) { m.chooseSubtitlesOff(); }, "turnOffSubs"},
        {Panel::Speed, [](PlayerScreenModel& m) { m.chooseSpeed(0.75); }, "setPlaybackSpeed 0.75"},
    };
    for (const Case& c : cases) {
        Screen s;
        s.model->togglePanel(c.panel);
        c.choose(*s.model);
        EXPECT_EQ(s.player.calls, QStringList{c.call});
        EXPECT_EQ(s.model->activePanel(), Panel::None) << c.call.toStdString();
    }
}

#include "PlayerScreenModelTest.moc"
