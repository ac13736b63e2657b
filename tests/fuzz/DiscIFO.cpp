// Hostile DVD information files: parsing never reads outside the bytes; chapters stay sorted.
#include "engine/Disc/DVDIFOParser.h"
#include "tests/fuzz/DiscFuzzPatch.h"
#include "tests/support/DiscStructWriter.h"

#include <algorithm>
#include <cstdlib>

namespace {

void checkTitles(const std::vector<uint8_t>& bytes)
{
    if (const auto titles = brisen::DVDIFOParser::parseTitles(bytes))
        if (titles->empty() || std::any_of(titles->begin(), titles->end(), [](const auto& t) { return t.vtsn == 0; }))
            std::abort();
}

void checkDetail(const std::vector<uint8_t>& bytes)
{
    if (const auto detail = brisen::DVDIFOParser::parseTitleDetail(bytes)) {
        const auto& starts = detail->chapterStartTicks;
        if (!std::is_sorted(starts.begin(), starts.end()) ||
            std::adjacent_find(starts.begin(), starts.end()) != starts.end())
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace W = vezl::test::DiscStructWriter;
    static const std::vector<uint8_t> vmg = W::vmgIFO({{1, 1, 12, 1}, {2, 1, 3, 2}}, 2);
    static const std::vector<uint8_t> vts = W::vtsIFO({
        {W::dvdTime(0, 1, 30), {1}, {W::dvdTime(0, 1, 30)}},
        {W::dvdTime(1, 0, 0, 12, 3),
         {1, 2, 3},
         {W::dvdTime(0, 20, 0), W::dvdTime(0, 40, 0, 5, 3), W::dvdTime(0, 0, 1)}},
    });
    if (size < 2) return 0;
    // The first byte picks the file and whether the rest is the file itself or patches over a
    // valid one; the second cuts the patched file short.
    const bool manager = data[0] & 1;
    std::vector<uint8_t> bytes;
    if (data[0] & 2) {
        bytes.assign(data + 2, data + size);
    } else {
        bytes = manager ? vmg : vts;
        vezl::fuzz::applyPatches(bytes, {0, 1, 2}, data + 2, size - 2);
        bytes.resize(bytes.size() - std::min<size_t>(bytes.size(), size_t(data[1]) * 24));
    }
    if (manager)
        checkTitles(bytes);
    else
        checkDetail(bytes);
    return 0;
}
