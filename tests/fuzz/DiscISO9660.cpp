// Hostile ISO 9660 volumes: listing and DVD recognition end in a DiscError or a result, never
// a crash, and never read a directory past its cap.
#include "engine/Disc/DiscError.h"
#include "engine/Disc/DiscReader.h"
#include "engine/Disc/ISO9660Reader.h"
#include "engine/IO/DataIOReader.h"
#include "tests/fuzz/DiscFuzzHarness.h"
#include "tests/fuzz/DiscFuzzPatch.h"
#include "tests/support/DiscISOBuilder.h"
#include "tests/support/DiscStructWriter.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace B = vezl::test::DiscISOBuilder;
    namespace W = vezl::test::DiscStructWriter;
    static const std::vector<uint8_t> base = [] {
        vezl::fuzz::silenceEngineLog();
        const auto vmg = W::vmgIFO({{1, 1, 2, 1}}, 1);
        const auto vts = W::vtsIFO({{W::dvdTime(0, 0, 4), {1, 2}, {W::dvdTime(0, 0, 2), W::dvdTime(0, 0, 2)}}});
        const auto root = B::cat({B::selfAndParent(20, 2048), B::record("VIDEO_TS", 21, 2048, true)});
        const auto dir =
            B::cat({B::selfAndParent(21, 2048), B::record("VIDEO_TS.IFO;1", 22, uint32_t(vmg.size()), false),
                    B::record("VTS_01_0.IFO;1", 24, uint32_t(vts.size()), false),
                    B::record("VTS_01_1.VOB;1", 26, 4096, false), B::record("VTS_01_2.VOB;1", 28, 2048, false)});
        return B::image(30 * 2048, 2048, 20, 2048,
                        {{20 * 2048, root}, {21 * 2048, dir}, {22 * 2048, vmg}, {24 * 2048, vts}});
    }();
    std::vector<size_t> sectors{16};
    for (size_t s = 20; s < 26; ++s) sectors.push_back(s);
    std::vector<uint8_t> image = base;
    vezl::fuzz::applyPatches(image, sectors, data, size);

    const auto source = std::make_shared<brisen::DataIOReader>(std::move(image));
    try {
        // A directory extent is read whole, in one read: none may be longer than the cap.
        brisen::ISO9660Reader iso(
            std::make_shared<vezl::fuzz::BoundedReader>(source, brisen::ISO9660Reader::kMaxDirectoryExtent));
        (void)iso.list("VIDEO_TS");
    } catch (const brisen::DiscError&) {
    }
    try {
        if (const auto info = brisen::DiscReader::wrap(source))
            if (info->selectedTitleIndex != 0 || info->titles.empty()) std::abort();
    } catch (const brisen::DiscError&) {
    }
    return 0;
}
