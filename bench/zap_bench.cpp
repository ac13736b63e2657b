// Channel changes between two live HLS channels on loopback, for compare/zap.sh.
//
//   zap_bench serve FOLDER
//       ffmpeg encodes two live channels in real time (320x180 and 384x216, so a frame tells
//       which channel it comes from) into FOLDER; a loopback test server serves them. Prints the
//       two playlist URLs, one a line, once both keep a live window; runs until stdin closes.
//   zap_bench ours URL_A URL_B ZAPS
//       Plays URL_A through the player engine a live channel plays on (GStreamer, null audio
//       output, frames into a recording video sink), then changes channel ZAPS times, B, A, B...,
//       each time after the channel has played for 2 s, the way the player screen zaps: load()
//       on the same engine. Prints "zap: X s" per change, from the load() call until the first
//       frame of the new channel reaches the video surface's sink, followed by where that time
//       went ("  STEP at X s" for the first time of each of the player's steps).
#include "app/Player/SystemPlayerEngine.h"
#include "platform/Media/PlayerItem.h"
#include "platform/Media/RecordingVideoSink.h"
#include "tests/support/LiveHlsEncoder.h"
#include "tests/support/TestHttpServer.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
#include <QVideoSink>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSettleMs = 2000;
const QSize kSizes[2] = {QSize(320, 180), QSize(384, 216)};

int serve(const char* folder)
{
    vezl::test::TestHttpServer server;
    std::vector<std::unique_ptr<vezl::test::LiveHlsEncoder>> live;
    for (int k = 0; k < 2; ++k) {
        vezl::test::LiveHlsEncoder::Options options;
        options.size = std::to_string(kSizes[k].width()) + "x" + std::to_string(kSizes[k].height());
        options.hue = 120 * k;
        const std::filesystem::path dir = std::filesystem::path(folder) / ("live" + std::to_string(k));
        live.push_back(std::make_unique<vezl::test::LiveHlsEncoder>(dir, options));
        server.serveFolder("/live/" + std::to_string(k) + "/", dir);
    }
    for (auto& stream : live) {
        if (!stream->waitForSegments(4)) {
            std::cerr << "ffmpeg keeps no live window\n";
            return 1;
        }
    }
    for (int k = 0; k < 2; ++k) {
        std::cout << server.url("/live/" + std::to_string(k) + "/" + vezl::test::LiveHlsEncoder::playlistName())
                  << std::endl;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "serve") return serve(argv[2]);
    if (argc != 5 || std::string(argv[1]) != "ours") {
        std::fprintf(stderr, "usage: zap_bench serve FOLDER | zap_bench ours URL_A URL_B ZAPS\n");
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    const QUrl urls[2] = {QUrl(QString::fromLocal8Bit(argv[2])), QUrl(QString::fromLocal8Bit(argv[3]))};
    const int zaps = std::atoi(argv[4]);

    vezl::SystemPlayerEngine::Environment environment;
    environment.audioOutput = plat::SystemPlayer::AudioOutput::null;
    vezl::SystemPlayerEngine engine(std::move(environment));
    plat::RecordingVideoSink recorder;
    engine.surface().attach(recorder.videoSink());

    int channel = 0;
    int done = -1; // the first load is not a zap
    int status = 0;
    bool waiting = false;
    QElapsedTimer sinceLoad;
    std::vector<std::pair<const char*, double>> steps;
    // The first time of each step after the load.
    auto mark = [&](const char* what) {
        if (!waiting) return;
        for (const auto& step : steps)
            if (std::string(step.first) == what) return;
        steps.emplace_back(what, sinceLoad.nsecsElapsed() / 1e9);
    };
    auto load = [&] {
        steps.clear();
        waiting = true;
        sinceLoad.start();
        vezl::PlaybackEngine::LoadRequest request;
        request.url = urls[channel];
        engine.load(request);
        mark("load() returned");
    };
    QObject::connect(&engine.player(), &plat::SystemPlayer::currentItemChanged, &app, [&] {
        if (auto item = engine.player().currentItem()) {
            QObject::connect(item.get(), &plat::PlayerItem::statusChanged, &app, [&] { mark("item status changed"); });
            QObject::connect(item.get(), &plat::PlayerItem::tracksChanged, &app, [&] { mark("streams found"); });
        }
    });
    QObject::connect(&engine.player(), &plat::SystemPlayer::readyForDisplayChanged, &app, [&] {
        if (engine.player().isReadyForDisplay()) mark("first frame reported by the pipeline");
    });
    QObject::connect(recorder.videoSink(), &QVideoSink::videoFrameChanged, &app, [&](const QVideoFrame& frame) {
        if (!waiting || frame.size() != kSizes[channel]) return;
        waiting = false;
        const double seconds = sinceLoad.nsecsElapsed() / 1e9;
        if (done >= 0) {
            std::printf("zap: %.4f s\n", seconds);
            for (const auto& [what, at] : steps) std::printf("  %s at %.4f s\n", what, at);
        } else {
            std::printf("first channel: %.4f s\n", seconds);
        }
        std::fflush(stdout);
        if (++done >= zaps) {
            app.quit();
            return;
        }
        QTimer::singleShot(kSettleMs, &app, [&] {
            channel = 1 - channel;
            load();
        });
    });
    engine.onError = [&](const QString& message) {
        std::fprintf(stderr, "playback failed: %s\n", qPrintable(message));
        status = 1;
        app.quit();
    };
    QTimer::singleShot(0, &app, load);
    QTimer::singleShot((zaps + 1) * 30000, &app, [&] {
        std::fprintf(stderr, "no frame of the new channel in time\n");
        status = 1;
        app.quit();
    });
    app.exec();
    engine.teardown();
    return status;
}
