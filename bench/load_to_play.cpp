// Loads a media file through the engine facade (native path: remux to loopback HLS, GStreamer
// player with a null audio output) and prints one line once the first video frame reaches the
// surface:
//   load_to_frame=SECONDS process=SECONDS
// load_to_frame runs from the load() call to the first frame; process from the start of main().
// Exit status 1 when the load fails or no frame arrives within the limit.
// EngineLog first: its emit() would otherwise meet Qt's `emit` keyword macro.
#include "engine/Diagnostics/EngineLog.h"

#include "engine/Facade/BrisenEngine.h"
#include "engine/Native/SystemPlayerHost.h"
#include "platform/Media/RecordingVideoSink.h"
#include "platform/Media/SystemPlayer.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
#include <QUrl>
#include <QVideoSink>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

QCoro::Task<> runLoad(brisen::BrisenEngine& engine, std::string url, bool& failed)
{
    try {
        co_await engine.load(url);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "load failed: %s\n", e.what());
        failed = true;
    }
}

} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer process;
    process.start();
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [limit-seconds]\n", argv[0]);
        return 2;
    }
    const int limit = argc > 2 ? std::atoi(argv[2]) : 60;
    brisen::EngineLog::setSink(nullptr);

    plat::RecordingVideoSink recorder;
    brisen::BrisenEngine::Environment env;
    env.makeNativeHost = [&recorder] {
        auto host = std::make_unique<brisen::SystemPlayerHost>(
            std::make_unique<plat::SystemPlayer>(plat::SystemPlayer::Options{plat::SystemPlayer::AudioOutput::null}));
        host->playerLayer().attach(recorder.videoSink());
        return host;
    };
    brisen::BrisenEngine engine(std::move(env));

    QElapsedTimer sinceLoad;
    bool failed = false;
    int status = 1;
    QObject::connect(recorder.videoSink(), &QVideoSink::videoFrameChanged, &app, [&] {
        if (status == 0 || recorder.frameCount() == 0) return;
        std::printf("load_to_frame=%.3f process=%.3f\n", sinceLoad.nsecsElapsed() / 1e9, process.nsecsElapsed() / 1e9);
        std::fflush(stdout);
        status = 0;
        app.quit();
    });
    QTimer::singleShot(limit * 1000, &app, [&] { app.quit(); });
    QTimer::singleShot(0, &app, [&] {
        sinceLoad.start();
        const auto url = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])).toString().toStdString();
        runLoad(engine, url, failed);
    });
    app.exec();
    if (failed) status = 1;
    engine.stop();
    return status;
}
