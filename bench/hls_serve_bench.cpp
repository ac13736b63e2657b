// Serves a cached session from the loopback HLS server: COUNT segments, each a hard link to
// FILE, under a segment root in FOLDER. Prints the server's base URL ("http://127.0.0.1:P/"),
// then runs until stdin closes.
#include "engine/Network/HLSLocalServer.h"
#include "engine/Video/Muxing/SegmentCache.h"
#include "engine/Video/Producer/VideoSegmentProvider.h"

#include <unistd.h>

#include <iostream>
#include <string>

// Builds a segment cache holding COUNT segments, indexed 0 to COUNT-1, each adopted from a hard
// link to FILE, so every segment has FILE's bytes and size. A plan of COUNT entries, a video
// segment provider over the cache and plan, and the loopback server are then set up in that order,
// each taking the one before. The server is stopped before the cache is closed.
int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: hls_serve_bench FILE COUNT FOLDER\n";
        return 2;
    }
    const std::string file = argv[1];
    const int count = std::stoi(argv[2]);
    auto cache =
        std::make_shared<brisen::SegmentCache>(count, 20, 0, std::filesystem::path(argv[3]) / "brisen-segments");
    std::vector<brisen::Segment> plan;
    for (int k = 0; k < count; ++k) {
        plan.push_back({0, 0, 4.0 * k, 4.0, false});
        const auto staging = cache->sessionDir() / ("staging-" + std::to_string(k));
        // link() makes no copy, so FOLDER must be on FILE's filesystem, and it fails if the
        // staging name already exists.
        if (::link(file.c_str(), staging.c_str()) != 0) {
            std::cerr << "cannot link " << file << " into " << staging << "\n";
            return 1;
        }
        cache->adopt(k, staging, static_cast<std::int64_t>(std::filesystem::file_size(file)));
    }
    brisen::HLSSegmentProvider::Attributes attributes;
    attributes.codecsString = "avc1.640028";
    auto provider = std::make_shared<brisen::VideoSegmentProvider>(
        cache, plan, attributes, brisen::VideoSegmentProvider::Session{}, brisen::VideoSegmentProvider::Subtitles{},
        brisen::VideoSegmentProvider::Timings::forSystemPlayer());
    auto server = brisen::HLSLocalServer::create(provider, std::nullopt, brisen::HLSServerTimings::forSystemPlayer());
    server->start();
    std::cout << "http://127.0.0.1:" << server->port() << "/" << std::endl;
    std::string line;
    // Blocks here, leaving the server running, until stdin reaches end of file.
    while (std::getline(std::cin, line)) {
    }
    server->stop();
    cache->close();
    return 0;
}
