// Parses and curates one M3U channel list the way a load does (the playlist's bytes, read into
// memory before the clock starts as a download leaves them; channels, their lower-cased names and
// the rails out) and prints the time it took, and the processor time of all its threads.
// usage: bench_m3u IN [RUNS]
#include "app/Data/LiveTV/IPTVRepository.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Ingested {
    std::vector<vezl::LiveChannel> channels;
    std::vector<QString> lowercased;
    std::vector<vezl::LiveRail> rails;
};

// One whole ingest of bytes already in memory (a load parses what its download holds).
Ingested ingest(const QByteArray& bytes)
{
    Ingested out;
    out.channels = vezl::IPTVRepository::parseUtf8(bytes);
    out.lowercased = vezl::IPTVRepository::lowercasedNames(out.channels);
    out.rails = vezl::IPTVRepository::curate(out.channels, out.lowercased);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s IN [RUNS]\n", argv[0]);
        return 2;
    }
    QFile input(QString::fromLocal8Bit(argv[1]));
    if (!input.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const QByteArray bytes = input.readAll();
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::size_t channels = 0;
    std::size_t rails = 0;
    std::vector<double> times;
    std::vector<double> cpuTimes; // of all threads: large lists are parsed on several
    double first = 0;             // on a cold heap, as a program's first load
    // The first run also warms the constant tables and the heap for the others.
    for (int i = 0; i <= runs; ++i) {
        const auto start = Clock::now();
        const std::clock_t cpuStart = std::clock();
        const Ingested result = ingest(bytes);
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const double cpu = 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        if (i == 0) first = took;
        if (i > 0) {
            times.push_back(took);
            cpuTimes.push_back(cpu);
        }
        channels = result.channels.size();
        rails = result.rails.size();
        // Freed off the clock, as the repository frees a list on its worker after the load answered.
    }
    std::sort(times.begin(), times.end());
    std::sort(cpuTimes.begin(), cpuTimes.end());
    const double median = times[times.size() / 2];
    std::printf("ours: parse and curate %.2f ms (median of %d; processor time %.2f ms; the process's first %.2f ms): "
                "%zu channels in %zu rails\n",
                median, runs, cpuTimes[cpuTimes.size() / 2], first, channels, rails);
    std::printf("ours_ingest_ms=%.3f\n", median);
    std::printf("ours_channels=%zu\n", channels);
    return 0;
}
