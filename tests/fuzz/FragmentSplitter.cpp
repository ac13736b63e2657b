// The fragment splitter on arbitrary bytes fed in slices the input chooses: it must never read
// outside what it was given (AddressSanitizer watches), deliver more bytes than it was fed, or
// pass a header box as fragment bytes. A box header that arrived across slices is delivered
// from the splitter's own copy, so fragment bytes need not point into the input.
#include "engine/Video/Muxing/FragmentSplitter.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const size_t slice = size_t(data[0]) + 1;
    size_t delivered = 0;
    size_t initBytes = 0;
    brisen::FragmentSplitter splitter(
        [&](std::vector<uint8_t> init) {
            if (init.size() < 8) std::abort();
            initBytes += init.size();
        },
        [&](const uint8_t* bytes, size_t count) {
            if (count > 0 && !bytes) std::abort();
            delivered += count;
        });
    for (size_t o = 1; o < size; o += slice) splitter.feed(data + o, long(std::min(slice, size - o)));
    if (delivered + initBytes > size) std::abort();
    return 0;
}
