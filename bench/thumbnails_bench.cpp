// thumbnails_bench FILE COUNT OUT_DIR: takes COUNT stills of FILE at the times (i + 0.5) / COUNT
// of its duration through one frame extractor (snapshots: the exact frame, fitted into 320x180)
// and writes each as OUT_DIR/still-N.png; prints the stills made and "transfer: X s" (the whole
// run after the program started, the file's opening included).
#include "engine/FrameExtractor/FrameExtractor.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QCoreApplication>
#include <QString>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace {

double durationOf(const char* path)
{
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path, nullptr, nullptr) < 0) return 0;
    avformat_find_stream_info(context, nullptr);
    const double seconds = context->duration > 0 ? context->duration / double(AV_TIME_BASE) : 0;
    avformat_close_input(&context);
    return seconds;
}

struct Run {
    bool done = false;
    int made = 0;
};

QCoro::Task<> takeStills(std::shared_ptr<brisen::FrameExtractor> extractor, double duration, int count,
                         std::string folder, std::shared_ptr<Run> run)
{
    for (int i = 0; i < count; ++i) {
        const double t = duration * (i + 0.5) / count;
        const QImage still = co_await extractor->snapshot(t, QSizeF(320, 180));
        if (!still.isNull() && still.save(QString::fromStdString(folder + "/still-" + std::to_string(i) + ".png")))
            ++run->made;
    }
    co_await extractor->shutdown();
    run->done = true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: thumbnails_bench FILE COUNT OUT_DIR\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    av_log_set_level(AV_LOG_ERROR);
    const auto start = std::chrono::steady_clock::now();
    const double duration = durationOf(argv[1]);
    auto run = std::make_shared<Run>();
    takeStills(brisen::FrameExtractor::make(std::string(argv[1]), {}), duration, std::stoi(argv[2]), argv[3], run);
    while (!run->done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("stills: %d\ntransfer: %.3f s\n", run->made, seconds);
    return run->made == std::stoi(argv[2]) ? 0 : 1;
}
