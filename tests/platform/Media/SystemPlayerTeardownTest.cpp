// Replacing a load whose HLS client has just started. GStreamer 1.22's client starts a download
// thread and stops it with g_main_loop_quit(), which is lost when the thread has not entered its
// loop yet: the stop then waits for the thread for ever. A loaded machine schedules a new thread
// late; here a gate holds that thread before its loop, for as long as the test says.
#include "tests/platform/Media/HlsSite.h"
#include "tests/platform/Media/PlayerRig.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TestHttpServer.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The gate over the HLS client's download thread. While armed, a thread that enters a loop from
// the HLS client's library, other than its scheduler ("AdaptiveDemux"), waits until it opens.
struct DownloadThreadGate {
    std::atomic<bool> armed{false};
    std::atomic<bool> open{false};
    std::atomic<int> held{0};
    std::atomic<GMainLoop*> heldLoop{nullptr};
};

DownloadThreadGate& downloadThreadGate()
{
    static DownloadThreadGate gate;
    return gate;
}

bool entersDownloadLoop(void* caller)
{
    Dl_info info{};
    if (!dladdr(caller, &info) || !info.dli_fname || !std::strstr(info.dli_fname, "adaptivedemux2")) return false;
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return std::strcmp(name, "AdaptiveDemux") != 0;
}

} // namespace

// Stands in for GLib's g_main_loop_run in this test program (the program's definition comes first
// for every library), passing every call on to GLib's.
extern "C" __attribute__((visibility("default"))) void g_main_loop_run(GMainLoop* loop)
{
    using Run = void (*)(GMainLoop*);
    static const auto glibRun = reinterpret_cast<Run>(dlsym(RTLD_NEXT, "g_main_loop_run"));
    auto& gate = downloadThreadGate();
    if (gate.armed && entersDownloadLoop(__builtin_return_address(0))) {
        gate.heldLoop = loop;
        ++gate.held;
        while (!gate.open) std::this_thread::sleep_for(1ms);
    }
    glibRun(loop);
}

TEST(SystemPlayer, ALoadReplacedBeforeTheHlsDownloadThreadRunsGoesOnAndTheNextOnePlays)
{
    auto& gate = downloadThreadGate();
    gate.armed = true;
    vezl::test::TestHttpServer server;
    vezl::test::PlayerRig rig;
    const auto url = vezl::test::serveHlsFixture(server, "hls-fmp4");
    rig.load(url);
    ASSERT_TRUE(vezl::test::waitUntil([&] { return gate.held > 0; }));

    // The thread enters its loop 300 ms into the replacement, as a starved thread would. Should
    // the replacement still hang after eight seconds, the lost quit is sent again so the test ends.
    std::atomic<bool> replaced{false};
    std::thread release([&] {
        std::this_thread::sleep_for(300ms);
        gate.armed = false;
        gate.open = true;
        for (int i = 0; i < 800 && !replaced; ++i) std::this_thread::sleep_for(10ms);
        if (!replaced) g_main_loop_quit(gate.heldLoop);
    });
    QElapsedTimer timer;
    timer.start();
    auto item = rig.load(url);
    const auto replacing = timer.elapsed();
    replaced = true;
    release.join();

    // The player waits for a stop a few seconds at most (GstPlayerBackend::Timings).
    EXPECT_LT(replacing, 6000);
    ASSERT_TRUE(vezl::test::waitUntil([&] { return rig.readyCount > 0; }));
    EXPECT_NEAR(item->duration(), 6.0, 0.2);
    EXPECT_EQ(rig.failedCount, 0);
}
