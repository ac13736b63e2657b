// Plays an HLS URL to its end through the engine's native player host (on SystemPlayer:
// GStreamer, null audio output) into a recording video sink, as the facade hands a remote HLS
// URL to it, then prints one line:
//   frames=N seconds=WALL cpu=USER+SYS ready=SECONDS
// Exit status 1 when the item fails or does not end within the limit.
// EngineLog first: its emit() would otherwise meet Qt's `emit` keyword macro.
#include "engine/Diagnostics/EngineLog.h"

#include "engine/Native/SystemPlayerHost.h"
#include "platform/Media/RecordingVideoSink.h"
#include "platform/Media/SystemPlayer.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

static double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s URL [limit-seconds]\n", argv[0]);
        return 2;
    }
    const int limit = argc > 2 ? std::atoi(argv[2]) : 120;

    plat::RecordingVideoSink recorder;
    brisen::SystemPlayerHost host(
        std::make_unique<plat::SystemPlayer>(plat::SystemPlayer::Options{plat::SystemPlayer::AudioOutput::null}));
    host.playerLayer().attach(recorder.videoSink());

    QElapsedTimer wall;
    double readyAt = -1;
    int status = 1;
    std::vector<plat::Subscription> subs;
    subs.push_back(host.isReady.sink([&](bool ready) {
        if (ready && readyAt < 0) readyAt = wall.elapsed() / 1000.0;
    }));
    subs.push_back(host.failureMessage.sink([&](const std::optional<std::string>& message) {
        if (!message) return;
        std::fprintf(stderr, "failed: %s\n", message->c_str());
        app.quit();
    }));
    subs.push_back(host.didReachEnd.sink([&](bool ended) {
        if (!ended) return;
        status = 0;
        app.quit();
    }));
    QTimer::singleShot(limit * 1000, &app, [&] { app.quit(); });

    const double cpuStart = cpuSeconds();
    wall.start();
    host.load({.url = argv[1], .skipInitialSeek = true, .surfaceEndFailures = true});
    host.play();
    app.exec();
    const double seconds = wall.elapsed() / 1000.0;
    const double cpu = cpuSeconds() - cpuStart;
    subs.clear();
    host.unloadCurrentItem(false);
    std::printf("frames=%llu seconds=%.3f cpu=%.3f ready=%.3f\n",
                static_cast<unsigned long long>(recorder.frameCount()), seconds, cpu, readyAt);
    return status;
}
