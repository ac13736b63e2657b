// Hostile UDF volumes: the reader and disc recognition end in a DiscError or a result, never
// a crash, and never gather a directory past its cap.
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Disc/DiscError.h"
#include "engine/Disc/DiscInspector.h"
#include "engine/Disc/DiscReader.h"
#include "engine/Disc/UDFReader.h"
#include "engine/IO/DataIOReader.h"
#include "tests/fuzz/DiscFuzzPatch.h"
#include "tests/support/DiscStructWriter.h"
#include "tests/support/DiscUDFBuilder.h"

#include <cstdlib>
#include <functional>

namespace {

struct Silent : brisen::EngineLog::Sink {
    void write(brisen::EngineLog::Category, brisen::EngineLog::Level, const std::string&) override {}
};

void walk(const brisen::UDFReader& udf, std::vector<std::string> path, int depth)
{
    for (const brisen::UDFEntry& e : udf.list(path)) {
        if (e.isDir && depth < 3) {
            auto next = path;
            next.push_back(e.name);
            try {
                walk(udf, next, depth + 1);
            } catch (const brisen::DiscError&) {
            }
        } else if (!e.isDir) {
            for (const auto& x : udf.extents(e))
                if (x.length < 0 || x.length >= (int64_t(1) << 30))
                    std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace W = vezl::test::DiscStructWriter;
    static const vezl::test::DiscUDFBuilder::Image base = [] {
        brisen::EngineLog::setSink(std::make_shared<Silent>());
        vezl::test::DiscUDFBuilder b({.fileExtentBlocks = 1, .adsPerEntry = 2});
        b.addFile("BDMV/PLAYLIST/00001.mpls", W::mpls({{"00001", 0, 900'000}}, {{1, 0, 0}}));
        b.addFile("BDMV/STREAM/00001.m2ts", std::vector<uint8_t>(5000, 0x47));
        b.addDirectory("CERTIFICATE");
        return b.build();
    }();
    std::vector<size_t> sectors{256, 32, 33, 34, 35};
    for (size_t s = size_t(base.partitionStart); s < base.bytes.size() / 2048; ++s)
        sectors.push_back(s);
    std::vector<uint8_t> image = base.bytes;
    vezl::fuzz::applyPatches(image, sectors, data, size);

    const auto source = std::make_shared<brisen::DataIOReader>(std::move(image));
    try {
        brisen::UDFReader udf(source);
        walk(udf, {}, 0);
    } catch (const brisen::DiscError&) {
    }
    try {
        if (const auto info = brisen::DiscReader::wrap(source))
            if (info->formatHint != "mpegts")
                std::abort();
    } catch (const brisen::DiscError&) {
    }
    (void)brisen::DiscInspector::inspect(source);
    return 0;
}
