/*
 * Exercises AppDelegate against Defaults kept in a temporary folder and a local
 * NotificationCenter. The tests cover four things: the termination announcement, a SIGTERM after
 * launch, saving and restoring the window frame as text under kFrameAutosaveName, and parsing that
 * text. Each test builds its own Defaults so stored frames never leak between tests.
 */
#include "app/App/AppDelegate.h"

#include <gtest/gtest.h>

#include <csignal>

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

using vezl::AppDelegate;

TEST(AppDelegate, AnnouncesTerminationSynchronously)
{
    QTemporaryDir folder;
    plat::Defaults defaults(folder.path(), plat::Defaults::Domain::standard);
    plat::NotificationCenter center;
    int told = 0;
    // A counter rather than a flag, so a second announcement would also fail the check.
    auto token = center.addObserver(AppDelegate::kWillTerminate, [&] { ++told; });
    AppDelegate delegate(defaults, center);
    // No event loop runs here, so the observer must be called inside this call for the count to be
    // 1 straight after.
    delegate.applicationWillTerminate();
    EXPECT_EQ(told, 1);
}

TEST(AppDelegate, ATerminationSignalQuitsThroughTheNormalPath)
{
    QTemporaryDir folder;
    plat::Defaults defaults(folder.path(), plat::Defaults::Domain::standard);
    plat::NotificationCenter center;
    int told = 0;
    auto token = center.addObserver(AppDelegate::kWillTerminate, [&] { ++told; });
    AppDelegate delegate(defaults, center);
    // Launch comes before the signal; the signal raised afterwards is expected to be handled.
    delegate.applicationDidFinishLaunching();
    // A zero-delay timer raises the signal only once exec's loop is running.
    QTimer::singleShot(0, [] { std::raise(SIGTERM); });
    // Exit code 7 differs from the 0 expected below, so a missed signal fails the test instead of
    // hanging it.
    QTimer::singleShot(10000, [] { QCoreApplication::exit(7); }); // the signal went unheard
    // Exit code 0 together with exactly one announcement shows the quit went through the
    // termination path rather than a bare exit.
    EXPECT_EQ(QGuiApplication::exec(), 0);
    EXPECT_EQ(told, 1);
}

TEST(AppDelegate, RemembersTheWindowFrameUnderItsAutosaveName)
{
    QTemporaryDir folder;
    plat::Defaults defaults(folder.path(), plat::Defaults::Domain::standard);
    plat::NotificationCenter center;
    // Stored as "x,y,width,height" text.
    defaults.setString(AppDelegate::kFrameAutosaveName, "40,30,1300,820");
    QWindow window;
    window.setMinimumSize(QSize(1120, 720));
    AppDelegate delegate(defaults, center);
    delegate.setUpWindow(&window);
    EXPECT_EQ(window.title(), "vezl");
    // Only the size is checked: 1300 by 820 from the stored text.
    EXPECT_EQ(window.geometry().size(), QSize(1300, 820));

    window.setGeometry(10, 20, 1200, 760);
    // The current geometry is written back in the same comma form, so (10,20,1200,760) becomes
    // "10,20,1200,760".
    delegate.saveFrame();
    EXPECT_EQ(defaults.string(AppDelegate::kFrameAutosaveName), QString("10,20,1200,760"));

    defaults.setString(AppDelegate::kFrameAutosaveName, "0,0,200,100"); // smaller than the minimum
    QWindow second;
    second.setMinimumSize(QSize(1120, 720));
    delegate.setUpWindow(&second);
    // The stored 200 by 100 frame is raised to the window's 1120 by 720 minimum size.
    EXPECT_EQ(second.geometry().size(), QSize(1120, 720));
}

TEST(AppDelegate, ReadsOnlyWholeFrames)
{
    EXPECT_EQ(AppDelegate::frameFromText("1,2,3,4"), QRect(1, 2, 3, 4));
    EXPECT_EQ(AppDelegate::frameFromText(" -5, 6 ,700,800"), QRect(-5, 6, 700, 800));
    // Rejected in turn: empty text, three or five fields, a non-number, a zero width and a
    // negative height. Spaces around fields and a negative x are accepted above.
    for (const char* bad : {"", "1,2,3", "1,2,3,4,5", "a,2,3,4", "1,2,0,4", "1,2,3,-4"}) {
        EXPECT_FALSE(AppDelegate::frameFromText(bad)) << bad;
    }
}
