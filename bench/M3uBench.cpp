// Parses and curates one M3U channel list the way a load does (file bytes in, channels, their
// lower-cased names and the rails out) and prints the time it took.
// usage: bench_m3u IN [RUNS]
#include "app/Data/LiveTV/IPTVRepository.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Result {
    std::size_t channels = 0;
    std::size_t rails = 0;
};

// One whole ingest: read the file, parse, lower-case the names, curate.
bool ingestOnce(const QString& in, Result& result)
{
    QFile input(in);
    if (!input.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = input.readAll();
    const auto channels = vezl::IPTVRepository::parseUtf8(bytes);
    const auto lowercased = vezl::IPTVRepository::lowercasedNames(channels);
    const auto rails = vezl::IPTVRepository::curate(channels, lowercased);
    result = {channels.size(), rails.size()};
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s IN [RUNS]\n", argv[0]);
        return 2;
    }
    const QString in = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    Result result;
    if (!ingestOnce(in, result)) { // warm-up: the page cache and the constant tables
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        if (!ingestOnce(in, result)) return 1;
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("ours: parse and curate %.2f ms (median of %d): %zu channels in %zu rails\n", median, runs,
                result.channels, result.rails);
    std::printf("ours_ingest_ms=%.3f\n", median);
    std::printf("ours_channels=%zu\n", result.channels);
    return 0;
}
