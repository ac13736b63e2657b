#include "tests/support/ExpectedWarnings.h"
#include "tests/support/PulseAudioDaemon.h"

#include "platform/Dispatch/EndDispatch.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#ifdef VEZL_TEST_GUI
#include <QGuiApplication>
#endif

#include <cstdlib>

// Every test binary runs its cases on the Qt main thread with a live application object,
// so queued calls, timers and coroutines behave as they do in the program. A warning that a
// test did not declare (ExpectedWarnings) fails it. The dispatch machinery ends before the
// application object, as in the program.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Before anything asks Qt or GStreamer for an audio device.
    vezl::test::PulseAudioDaemon::setUpForProcess();
#ifdef VEZL_TEST_GUI
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    QCoreApplication::setOrganizationName("vezl-tests");
    QCoreApplication::setApplicationName("vezl-tests");
    vezl::test::ExpectedWarnings::installFailingHandler();
    const int result = RUN_ALL_TESTS();
    vezl::test::ExpectedWarnings::uninstallFailingHandler();
    // Before the application object and the statics go: nothing of ours runs after this.
    plat::endDispatch();
    vezl::test::PulseAudioDaemon::tearDownForProcess();
    return result;
}
