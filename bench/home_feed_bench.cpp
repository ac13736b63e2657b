// One home feed load against a loopback catalogue whose every answer comes after a fixed
// latency: prints "feed: X s" per load (from load() to the last rail), writes the URLs the load
// requested to <dir>/urls.txt (one "url = ..." line each, a curl config), prints "ready" and
// keeps serving until stdin closes, so the comparison script can fetch the same URLs with curl.
// Usage: home_feed_bench DIR RUNS LATENCY_MS [history]
#include "app/Data/Persistence/ProgressRepository.h"
#include "app/Data/Tmdb/TmdbClient.h"
#include "app/Data/Tmdb/TmdbRepository.h"
#include "app/Screens/Home/HomeViewModel.h"
#include "platform/Storage/Defaults.h"
#include "platform/Storage/MemoryCloudStore.h"
#include "tests/support/CatalogueServer.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TaskOutcome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <iostream>
#include <set>
#include <string>

using namespace vezl;
using namespace vezl::test;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4) return 2;
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const int runs = std::atoi(argv[2]);
    const std::chrono::milliseconds latency(std::atoi(argv[3]));
    const bool history = argc > 4 && std::string(argv[4]) == "history";

    TestHttpServer server;
    CatalogueServer catalogue(server);
    std::vector<CatalogueTitle> page;
    for (int i = 0; i < 20; ++i) page.push_back({1000 + i, false, "Title " + std::to_string(i)});
    catalogue.trending(page, {{1000, "قصة"}}, latency);
    catalogue.discoverDefaultPage(page);
    catalogue.discoverDefaultLatency(latency);
    for (const auto id : {603, 550}) {
        catalogue.related(id, false, page, latency);
        catalogue.genres(id, false, {28, 18}, latency);
    }

    QTemporaryDir folder;
    plat::MemoryCloudStore cloud;
    plat::Defaults defaults(folder.filePath("config"), plat::Defaults::Domain::standard);
    ProgressRepository progress(defaults, nullptr, cloud);
    progress.activate("p1", false);
    if (history) {
        ProgressRepository::Entries entries;
        int at = 10;
        for (const auto& [id, title] : {std::pair{"603", "The Matrix"}, std::pair{"550", "Fight Club"}}) {
            ProgressEntry e;
            e.tmdbId = QString::fromLatin1(id);
            e.type = "movie";
            e.title = QString::fromLatin1(title);
            e.progress = 600;
            e.duration = 3600;
            e.updatedAt = at--;
            entries[progressKey(e.imdbId, e.tmdbId, {}, {})] = e;
        }
        progress.setEntries(entries);
    }

    std::set<std::string> urls;
    for (int run = 0; run < runs; ++run) {
        TmdbClient::Environment environment;
        environment.apiBaseUrl = QString::fromStdString(server.url("/3"));
        environment.http.cachePolicy = plat::HttpClient::CachePolicy::none;
        TmdbClient client("token", QString(), "en-US", environment);
        TmdbRepository repository(client);
        HomeViewModel model(repository, progress);
        server.clearRequests();
        auto outcome = std::make_shared<Outcome<Unit>>();
        QElapsedTimer timer;
        timer.start();
        captureInto(model.load(), outcome);
        waitUntil([&] { return outcome->done; }, std::chrono::seconds(60));
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        const std::size_t rails = model.rails() ? model.rails()->size() : 0;
        std::printf("feed: %.4f s (%zu rails, %zu requests, at most %zu at once)\n", seconds, rails,
                    server.requests().size(), server.peakConcurrentRequests());
        std::fflush(stdout);
        if (run == 0) {
            for (const auto& r : server.requests()) urls.insert(server.url(r.path) + (r.query.empty() ? "" : "?" + r.query));
        }
        server.resetPeak();
    }
    QFile file(dir + "/urls.txt");
    file.open(QIODevice::WriteOnly);
    for (const auto& u : urls) file.write(("url = \"" + u + "\"\noutput = \"/dev/null\"\n").c_str());
    file.close();
    std::printf("urls: %zu\nready\n", urls.size());
    std::fflush(stdout);
    std::string line;
    // Serve until stdin closes; the event loop keeps nothing of ours busy meanwhile.
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
