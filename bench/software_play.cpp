// Plays a media file through the engine's software playback host for a fixed span into null
// outputs (audio into a sink that keeps real time, pictures onto the host's frame hub with a
// recording sink attached), then stops and prints one line:
//   played=SECONDS frames=N position=SECONDS
// played is the wall time from play() to the stop, frames the pictures the hub received,
// position the host's reported position at the stop.
// Exit status 1 when the load fails, playback reports a failure, or no picture arrives.
// EngineLog first: its emit() would otherwise meet Qt's `emit` keyword macro.
#include "engine/Diagnostics/EngineLog.h"

#include "engine/Audio/PlaybackHostEnvironment.h"
#include "engine/Demuxer/Demuxer.h"
#include "engine/Native/SoftwarePlaybackHost.h"
#include "platform/Dispatch/Clock.h"
#include "platform/Dispatch/Scheduler.h"
#include "platform/Media/NullAudioSink.h"
#include "platform/Media/RecordingVideoSink.h"
#include "platform/Media/VideoSurface.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

brisen::PlaybackHostEnvironment nullAudio()
{
    brisen::PlaybackHostEnvironment environment = brisen::PlaybackHostEnvironment::standard();
    environment.makeSink = [](plat::Clock& clock) { return std::make_unique<plat::NullAudioSink>(clock); };
    return environment;
}

QCoro::Task<> loadAndPlay(brisen::SoftwarePlaybackHost& host, std::string url, QElapsedTimer& sincePlay, bool& failed)
{
    try {
        auto demuxer = std::make_shared<brisen::Demuxer>();
        demuxer->open(url);
        co_await host.load(std::move(demuxer), std::nullopt, std::nullopt, false, std::nullopt);
        sincePlay.start();
        host.play();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "load failed: %s\n", e.what());
        failed = true;
        QGuiApplication::quit();
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FILE SECONDS\n", argv[0]);
        return 2;
    }
    const double span = std::atof(argv[2]);
    brisen::EngineLog::setSink(nullptr);

    plat::RecordingVideoSink recorder;
    auto host = std::make_unique<brisen::SoftwarePlaybackHost>(nullAudio());
    host->displaySurface().attach(recorder.videoSink());

    QElapsedTimer sincePlay;
    bool failed = false;
    auto failureWatch = host->failureMessage.sink([&](const std::optional<std::string>& message) {
        if (!message) return;
        std::fprintf(stderr, "playback failed: %s\n", message->c_str());
        failed = true;
        QGuiApplication::quit();
    });
    QTimer::singleShot(0, &app, [&] {
        const auto url = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])).toString().toStdString();
        loadAndPlay(*host, url, sincePlay, failed);
    });
    QTimer::singleShot(int(span * 1000), &app, [] { QGuiApplication::quit(); });
    app.exec();

    const double played = sincePlay.isValid() ? sincePlay.nsecsElapsed() / 1e9 : 0.0;
    const double position = host->currentTime.value();
    failureWatch.reset();
    host->stop();
    host.reset();
    std::printf("played=%.3f frames=%llu position=%.3f\n", played,
                static_cast<unsigned long long>(recorder.frameCount()), position);
    return failed || recorder.frameCount() == 0 ? 1 : 0;
}
