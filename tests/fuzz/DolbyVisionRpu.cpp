// The Dolby Vision RPU parser, writer and profile 8.1 conversion on arbitrary bytes: whatever
// parses must write back to bytes that parse to the same RPU, and must convert or refuse
// cleanly. Each input is tried as a whole NAL unit, and as the RPU data of a unit framed around
// it with a correct CRC, so mutations reach the syntax behind the CRC check.
#include "engine/Video/Bitstream/DolbyVision/DoviConfigRecord.h"
#include "engine/Video/Bitstream/DolbyVision/DoviCrc32.h"
#include "engine/Video/Bitstream/DolbyVision/DoviNalFraming.h"
#include "engine/Video/Bitstream/DolbyVision/DoviRpu.h"

#include <cstdlib>
#include <vector>

using brisen::dovi::DoviRpu;

namespace {

std::vector<uint8_t> framed(std::span<const uint8_t> data)
{
    std::vector<uint8_t> payload{0x19};
    payload.insert(payload.end(), data.begin(), data.end());
    const uint32_t crc = brisen::dovi::doviCrc32(data);
    payload.insert(payload.end(), {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc), 0x80});
    std::vector<uint8_t> nal{0x7C, 0x01};
    const auto escaped = brisen::dovi::DoviNalFraming::escape(payload);
    nal.insert(nal.end(), escaped.begin(), escaped.end());
    return nal;
}

void check(std::span<const uint8_t> bytes)
{
    auto rpu = DoviRpu::parseUnspec62Nalu(bytes);
    if (!rpu) return;
    const auto written = rpu->writeUnspec62Nalu();
    const auto again = DoviRpu::parseUnspec62Nalu(written);
    if (!again || !(*again == *rpu) || again->writeUnspec62Nalu() != written) std::abort();
    if (rpu->convertToProfile81()) {
        const auto converted = DoviRpu::parseUnspec62Nalu(rpu->writeUnspec62Nalu());
        if (!converted || converted->profile() != 8) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    (void)brisen::dovi::DoviConfigRecord::fromBytes(bytes);
    check(bytes);
    check(framed(bytes));
    return 0;
}
