// Times what the search for joined recordings adds to the start of each transport stream named
// on the command line: the demuxer opens it as a load does (from the file, then from a loopback
// test server serving it with its length and ranges), and TimestampJoins::find runs on it with
// the start's bound. Prints, per source and road, the median of RUNS finds (environment, default
// 5), the longest, and what was found.
//   join_scan_bench FILE|URL...
// A URL (a server of the caller's: loopback_file_serve --rate ... --latency ..., for a slower
// line) is timed as it is.
#include "engine/Demuxer/Demuxer.h"
#include "engine/Demuxer/TimestampJoins.h"
#include "tests/support/TestHttpServer.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr double kStartBoundSeconds = 30.0; // the hosts' and the remux session's bound

struct Found {
    double seconds = 0;
    std::string what;
};

Found findOnce(const std::string& source)
{
    brisen::Demuxer demuxer;
    demuxer.open(source);
    AVFormatContext* ctx = demuxer.formatContext();
    const int video = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) throw std::runtime_error("no video stream");
    const auto began = std::chrono::steady_clock::now();
    const auto joins = brisen::TimestampJoins::find(demuxer, video, kStartBoundSeconds);
    Found found;
    found.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const double container = ctx->duration > 0 ? double(ctx->duration) / AV_TIME_BASE : 0;
    char text[160];
    if (joins)
        std::snprintf(text, sizeof text, "%zu recordings, %.1f s (container %.1f s)", joins->pieces.size(),
                      double(joins->endPts) * av_q2d(joins->videoTimeBase), container);
    else
        std::snprintf(text, sizeof text, "no joins (container %.1f s)", container);
    found.what = text;
    return found;
}

void report(const char* road, const std::string& name, const std::string& source, int runs)
{
    std::vector<double> times;
    std::string what;
    for (int i = 0; i < runs; ++i) {
        const Found found = findOnce(source);
        times.push_back(found.seconds);
        what = found.what;
    }
    std::sort(times.begin(), times.end());
    std::printf("%-5s %s: find median %.3f s, longest %.3f s; %s\n", road, name.c_str(), times[times.size() / 2],
                times.back(), what.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    av_log_set_level(AV_LOG_ERROR);
    const int runs = std::max(1, std::getenv("RUNS") ? std::atoi(std::getenv("RUNS")) : 5);
    vezl::test::TestHttpServer server;
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.starts_with("http://") || argument.starts_with("https://")) {
            try {
                report("url", argument, argument, runs);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "%s: %s\n", argv[i], error.what());
                ++failures;
            }
            continue;
        }
        const std::filesystem::path file = std::filesystem::absolute(argument);
        const std::string path = "/" + file.filename().string();
        server.serve(path, vezl::test::HttpAnswer::fromFile(file, "video/mp2t"));
        try {
            report("file", file.filename().string(), file.string(), runs);
            report("http", file.filename().string(), server.url(path), runs);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s: %s\n", argv[i], error.what());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
