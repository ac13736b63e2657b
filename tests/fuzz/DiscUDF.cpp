// Hostile UDF volumes: the reader and disc recognition end in a DiscError or a result, never
// a crash, and never gather a directory past its cap.
#include "engine/Disc/DiscError.h"
#include "engine/Disc/DiscInspector.h"
#include "engine/Disc/DiscReader.h"
#include "engine/Disc/UDFReader.h"
#include "tests/fuzz/DiscFuzzHarness.h"
#include "tests/fuzz/DiscFuzzPatch.h"
#include "tests/support/DiscStructWriter.h"
#include "tests/support/DiscUDFBuilder.h"

#include <cstdlib>

namespace {

using brisen::UDFReader;

// Sector reads one directory may take: its file entry and continuation sectors, at most one
// partial sector for each allocation descriptor those hold, and whole sectors up to the cap.
constexpr int64_t kMaxDirectoryReads = (1 + UDFReader::kMaxContinuationDepth) * (1 + UDFReader::kSectorSize / 8) +
    UDFReader::kMaxDirectoryBytes / UDFReader::kSectorSize + 1;

void walk(const UDFReader& udf, const vezl::fuzz::BoundedReader& reads, std::vector<std::string> path, int depth)
{
    const int64_t before = reads.reads;
    const std::vector<brisen::UDFEntry> entries = udf.list(path);
    if (reads.reads - before > int64_t(path.size() + 1) * kMaxDirectoryReads) std::abort();
    for (const brisen::UDFEntry& e : entries) {
        if (e.isDir && depth < 3) {
            auto next = path;
            next.push_back(e.name);
            try {
                walk(udf, reads, next, depth + 1);
            } catch (const brisen::DiscError&) {
            }
        } else if (!e.isDir) {
            (void)udf.extents(e);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace W = vezl::test::DiscStructWriter;
    static const vezl::test::DiscUDFBuilder::Image base = [] {
        vezl::fuzz::silenceEngineLog();
        vezl::test::DiscUDFBuilder b({.fileExtentBlocks = 1, .adsPerEntry = 2});
        b.addFile("BDMV/PLAYLIST/00001.mpls", W::mpls({{"00001", 0, 900'000}}, {{1, 0, 0}}));
        b.addFile("BDMV/STREAM/00001.m2ts", std::vector<uint8_t>(5000, 0x47));
        b.addDirectory("CERTIFICATE");
        return b.build();
    }();
    static const std::vector<size_t> sectors = [] {
        std::vector<size_t> s{256, 32, 33, 34, 35};
        for (size_t k = size_t(base.partitionStart); k < base.bytes.size() / 2048; ++k) s.push_back(k);
        return s;
    }();
    // The patches lie over the image rather than over a copy of it, which would cost more than
    // the parsing.
    const auto source = std::make_shared<vezl::fuzz::PatchedImageReader>(
        base.bytes, vezl::fuzz::patchOverlay(base.bytes.size(), sectors, data, size));
    try {
        // Every read is one sector.
        const auto reads = std::make_shared<vezl::fuzz::BoundedReader>(source, UDFReader::kSectorSize);
        const UDFReader udf(reads);
        walk(udf, *reads, {}, 0);
    } catch (const brisen::DiscError&) {
    }
    try {
        if (const auto info = brisen::DiscReader::wrap(source))
            if (info->formatHint != "mpegts") std::abort();
    } catch (const brisen::DiscError&) {
    }
    (void)brisen::DiscInspector::inspect(source);
    return 0;
}
