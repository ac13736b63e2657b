// Converts one subtitle file to WebVTT the way a download is converted (bytes decoded, format
// detected, SRT rewritten, Arabic lines marked) and prints the time it took.
// usage: bench_srt_to_vtt IN OUT [RUNS]
#include "app/Data/Subs/SubtitleText.h"
#include "app/Data/Subs/VttParser.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One whole conversion: read the file, decode, normalise, write the result.
bool convertOnce(const QString& in, const QString& out)
{
    QFile input(in);
    if (!input.open(QIODevice::ReadOnly)) return false;
    const auto vtt = vezl::normalizeSubtitleText(vezl::decodeSubtitleBytes(input.readAll()), std::nullopt, in);
    if (!vtt) return false;
    QFile output(out);
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return output.write(vtt->toUtf8()) >= 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s IN OUT [RUNS]\n", argv[0]);
        return 2;
    }
    const QString in = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

    if (!convertOnce(in, out)) { // warm-up: compiles the expressions once, as a running app has
        std::fprintf(stderr, "conversion failed\n");
        return 1;
    }
    std::vector<double> convert;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        if (!convertOnce(in, out)) return 1;
        convert.push_back(msSince(start));
    }

    QFile written(out);
    if (!written.open(QIODevice::ReadOnly)) return 1;
    const QString vtt = QString::fromUtf8(written.readAll());
    std::vector<double> parse;
    qsizetype cues = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        cues = vezl::VttParser::parse(vtt).size();
        parse.push_back(msSince(start));
    }

    std::printf("ours: convert %.2f ms (median of %d), parse into %lld cues %.2f ms\n", median(convert), runs,
                static_cast<long long>(cues), median(parse));
    std::printf("ours_convert_ms=%.3f\n", median(convert));
    return 0;
}
