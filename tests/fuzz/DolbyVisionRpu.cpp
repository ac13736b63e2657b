// The Dolby Vision RPU parser, writer and profile 8.1 conversion on arbitrary bytes: whatever
// parses must write back to bytes that parse to the same RPU, and must convert or refuse
// cleanly.
#include "engine/Video/DolbyVision/DoviConfigRecord.h"
#include "engine/Video/DolbyVision/DoviRpu.h"

#include <cstdlib>

using brisen::dovi::DoviRpu;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    (void)brisen::dovi::DoviConfigRecord::fromBytes(bytes);
    auto rpu = DoviRpu::parseUnspec62Nalu(bytes);
    if (!rpu)
        return 0;
    const auto written = rpu->writeUnspec62Nalu();
    const auto again = DoviRpu::parseUnspec62Nalu(written);
    if (!again || !(*again == *rpu) || again->writeUnspec62Nalu() != written)
        std::abort();
    if (rpu->convertToProfile81()) {
        const auto converted = DoviRpu::parseUnspec62Nalu(rpu->writeUnspec62Nalu());
        if (!converted || converted->profile() != 8)
            std::abort();
    }
    return 0;
}
