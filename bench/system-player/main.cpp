// Plays an HLS URL to its end through SystemPlayer (GStreamer, null audio output) into a
// recording video sink, then prints one line:
//   frames=N seconds=WALL cpu=USER+SYS ready=SECONDS
// Exit status 1 when the item fails or does not end within the limit.
#include "platform/Media/PlayerItem.h"
#include "platform/Media/RecordingVideoSink.h"
#include "platform/Media/SystemPlayer.h"
#include "platform/Media/VideoSurface.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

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

    plat::VideoSurface surface;
    plat::RecordingVideoSink recorder;
    surface.attach(recorder.videoSink());
    plat::SystemPlayer player(plat::SystemPlayer::Options{plat::SystemPlayer::AudioOutput::null});
    player.setVideoSurface(&surface);

    auto item = std::make_shared<plat::PlayerItem>(argv[1]);
    QElapsedTimer wall;
    double readyAt = -1;
    int status = 1;
    QObject::connect(item.get(), &plat::PlayerItem::statusChanged, &app, [&] {
        if (item->status() == plat::PlayerItemStatus::readyToPlay && readyAt < 0) readyAt = wall.elapsed() / 1000.0;
        if (item->status() == plat::PlayerItemStatus::failed) {
            std::fprintf(stderr, "failed: %s\n", item->error() ? item->error()->description.c_str() : "?");
            app.quit();
        }
    });
    QObject::connect(item.get(), &plat::PlayerItem::didPlayToEndTime, &app, [&] {
        status = 0;
        app.quit();
    });
    QTimer::singleShot(limit * 1000, &app, [&] { app.quit(); });

    const double cpuStart = cpuSeconds();
    wall.start();
    player.replaceCurrentItem(item);
    player.play();
    app.exec();
    const double seconds = wall.elapsed() / 1000.0;
    const double cpu = cpuSeconds() - cpuStart;
    player.setVideoSurface(nullptr);
    std::printf("frames=%llu seconds=%.3f cpu=%.3f ready=%.3f\n",
                static_cast<unsigned long long>(recorder.frameCount()), seconds, cpu, readyAt);
    return status;
}
