/*
 * Tests PiPController. It checks the default panel geometry and presenting a player view in a
 * frameless, always-on-top window. That window's surface takes the frame hub over from the main
 * player surface and gives it back on close. It also checks that PiPModel writes its properties
 * only on change and picks the active subtitle. MainSurface builds the player screen's
 * BrisenVideoSurface from inline QML, bound to the view and inactive while the controller is
 * active, so the test can watch which surface shows the view.
 */
#include "app/App/VezlApp.h"
#include "app/Screens/Player/BrisenVideoSurface.h"
#include "app/Player/PiPController.h"
#include "tests/app/Player/Session/PiPWindowSource.h"
#include "engine/View/BrisenPlayerView.h"
#include "tests/support/EventLoop.h"

#include "platform/Media/VideoSurface.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QScreen>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QVideoFrame>

#include "VezlQmlPlugins.h"

#include <gtest/gtest.h>

using namespace vezl;
using namespace vezl::test;
using namespace std::chrono_literals;

namespace {

// A 16x16 BGRA frame for the hub to present; its pixels are never checked, only that the panel's
// sink ends up holding a valid frame.
QVideoFrame frame()
{
    QVideoFrame f(QVideoFrameFormat(QSize(16, 16), QVideoFrameFormat::Format_BGRA8888));
    f.map(QVideoFrame::WriteOnly);
    f.unmap();
    return f;
}

// The player screen's surface: shows the view while the panel is closed.
struct MainSurface {
    // Held by reference: the engine that creates item must outlive it.
    QQmlEngine& engine;
    std::unique_ptr<QQuickItem> item;

    MainSurface(QQmlEngine& e, brisen::BrisenPlayerView* view, PiPController* pip)
        : engine(e)
    {
        // The context properties make the view and the controller reachable by name from the
        // inline QML, and they must be set before create() so the bindings resolve.
        engine.rootContext()->setContextProperty(QStringLiteral("theView"), view);
        engine.rootContext()->setContextProperty(QStringLiteral("thePiP"), pip);
        QQmlComponent component(&engine);
        // The active binding follows !thePiP.active, so this surface gives up the view whenever
        // the panel is open.
        component.setData("import QtQuick\nimport Vezl.Player\nBrisenVideoSurface { width: 320; height: 180;"
                          " view: theView; active: !thePiP.active }",
                          QUrl());
        // create() is given no parent, so the caller owns the object and unique_ptr deletes it.
        item.reset(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(item) << component.errorString().toStdString();
    }
    // Null when the root item is not a BrisenVideoSurface, which the test asserts against.
    BrisenVideoSurface* surface() const { return qobject_cast<BrisenVideoSurface*>(item.get()); }
};

} // namespace

TEST(PiPController, OpensAtTheBottomRightInQtCoordinates)
{
    // The 480x270 panel sits 20 px from the right and 40 px from the bottom: 1920-480-20 = 1420
    // and 1080-270-40 = 770; on the second screen, 1920+1280-480-20 = 2700 and 200+720-270-40 =
    // 610.
    EXPECT_EQ(PiPController::initialGeometry(QRect(0, 0, 1920, 1080)), QRect(1420, 770, 480, 270));
    // A screen placed right of and below another: the panel stays on it, 20 px in, 40 px up.
    EXPECT_EQ(PiPController::initialGeometry(QRect(1920, 200, 1280, 720)), QRect(2700, 610, 480, 270));
}

TEST(PiPController, ShowsTheSameFrameHubOnTopAndGivesItBack)
{
    QQmlEngine engine;
    // The engine is prepared the way the program prepares its own, so the PiPWindow component
    // finds its imports and icons.
    VezlApp::prepareEngine(engine, QStringLiteral(":/icons"));
    QQmlComponent pipWindow(&engine, pipWindowUrl());
    PiPController pip(&pipWindow);
    plat::VideoSurface hub;
    brisen::BrisenPlayerView view;
    // The view takes its frames from hub, so both surfaces compete for the same source.
    view.setHostedLayer(&hub);
    MainSurface main(engine, &view, &pip);
    ASSERT_TRUE(main.surface());
    EXPECT_TRUE(main.surface()->showsView());

    int taps = 0, closes = 0;
    bool hiddenBeforeClose = false;
    // present takes the view, a tap callback and a close callback; the close callback records
    // whether the controller already reports itself inactive when it runs.
    pip.present(
        &view, [&] { ++taps; },
        [&] {
            ++closes;
            hiddenBeforeClose = !pip.active();
        });
    ASSERT_TRUE(pip.active());
    QQuickWindow* window = pip.window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window->flags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_EQ(window->size(), QSize(480, 270));
    EXPECT_EQ(window->minimumSize(), QSize(320, 180));
    // Without a primary screen the placement is not checked.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        EXPECT_EQ(window->geometry(), PiPController::initialGeometry(screen->availableGeometry()));
    }

    // The panel's output now takes the hub's frames; the main surface keeps none.
    auto* pipSurface = window->findChild<BrisenVideoSurface*>(QStringLiteral("pipVideo"));
    ASSERT_TRUE(pipSurface);
    EXPECT_TRUE(pipSurface->showsView());
    EXPECT_FALSE(main.surface()->showsView());
    // The frame must arrive in the panel's sink, proving the hub now feeds the panel.
    hub.present(frame());
    ASSERT_TRUE(waitUntil([&] { return pipSurface->videoSink()->videoFrame().isValid(); }));

    // A second present changes nothing.
    pip.present(
        &view, [] {}, [] {});
    EXPECT_EQ(pip.window(), window);
    // The tap reaches the callback from the first present, since the second present changed
    // nothing.
    pip.model()->tap();
    EXPECT_EQ(taps, 1);

    // Closing from the panel deactivates it before the close callback runs and hands the view back
    // to the main surface.
    pip.model()->close();
    EXPECT_FALSE(pip.active());
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(hiddenBeforeClose);
    EXPECT_TRUE(main.surface()->showsView());
    // Lets deferred work from the close finish before hide is called on an already closed panel.
    spinFor(50ms);
    pip.hide(); // nothing open: nothing happens
    EXPECT_FALSE(pip.active());
}

TEST(PiPController, PanelModelWritesOnlyOnChange)
{
    PiPModel model;
    EXPECT_TRUE(model.subsOff());
    QSignalSpy cues(&model, &PiPModel::cuesChanged);
    QSignalSpy text(&model, &PiPModel::activeTextChanged);
    // One cue, active from 1000 to 2000 ms.
    const QList<SubtitleCue> list{{1000, 2000, QStringLiteral("مرحبا")}};
    model.setCues(list);
    // Setting an equal list again must not emit cuesChanged.
    model.setCues(list);
    EXPECT_EQ(cues.count(), 1);
    model.setPositionMs(1500);
    EXPECT_TRUE(model.activeText().isEmpty()); // still off
    // At 1500 ms the cue is active, so switching subtitles on shows its text at once.
    model.setSubsOff(false);
    EXPECT_EQ(model.activeText(), QStringLiteral("مرحبا"));
    model.setOffsetMs(600); // shown later: at 900 ms of the cue's time nothing is active
    EXPECT_TRUE(model.activeText().isEmpty());
    // Two changes: on when subtitles were switched on and off after the offset; setPositionMs
    // while subtitles were off emitted nothing.
    EXPECT_EQ(text.count(), 2);
}
