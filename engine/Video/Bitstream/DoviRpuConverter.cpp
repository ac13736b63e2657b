/*
 * Walks each 4-byte length-prefixed unit of an HEVC packet. Type 63 units are dropped, type 62
 * RPUs are parsed, converted to profile 8.1 and rewritten, and every other unit is kept as a view
 * into the packet. Only when something changed are the kept units copied, with new length
 * prefixes, into one padded buffer that replaces the packet's data.
 */
#include "engine/Video/Bitstream/DoviRpuConverter.h"

#include "engine/Support/BigEndian.h"
#include "engine/Video/Bitstream/DolbyVision/DoviRpu.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>
#include <deque>
#include <span>
#include <vector>

namespace brisen {

namespace {

constexpr int kUnspec62 = 62;
constexpr int kUnspec63 = 63;

std::optional<std::vector<uint8_t>> convertedRpu(std::span<const uint8_t> unit)
{
    auto rpu = dovi::DoviRpu::parseUnspec62Nalu(unit);
    if (!rpu || !rpu->convertToProfile81()) return std::nullopt;
    auto nal = rpu->writeUnspec62Nalu();
    // An empty written NAL counts as a failure, like a parse or conversion error.
    if (nal.empty()) return std::nullopt;
    return nal;
}

// The size is a 4-byte prefix per unit plus the units themselves, so units of 10 and 20 bytes need
// 38. All copying finishes before the old buffer is released, because kept spans may point into
// it.
bool install(AVPacket* packet, const std::vector<std::span<const uint8_t>>& units)
{
    size_t total = 0;
    for (const auto& u : units) total += 4 + u.size();
    AVBufferRef* buffer = av_buffer_alloc(total + AV_INPUT_BUFFER_PADDING_SIZE);
    if (!buffer) return false;
    uint8_t* out = buffer->data;
    for (const auto& u : units) {
        const auto n = uint32_t(u.size());
        const uint8_t length[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
        std::memcpy(out, length, 4);
        std::memcpy(out + 4, u.data(), u.size());
        out += 4 + u.size();
    }
    // FFmpeg expects this padding after the packet data to be zeroed.
    std::memset(out, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    av_buffer_unref(&packet->buf);
    packet->buf = buffer;
    packet->data = buffer->data;
    packet->size = int(total);
    return true;
}

} // namespace

bool DoviRpuConverter::convertPacketToProfile81(AVPacket* packet)
{
    if (!packet->data || packet->size <= 4) return true;
    const auto size = size_t(packet->size);
    // Kept units point into the packet, or into `rewritten` for new RPUs, until the one copy
    // into the new buffer.
    std::vector<std::span<const uint8_t>> kept;
    // A deque keeps earlier vectors in place as new ones are appended, so spans into them stay
    // valid.
    std::deque<std::vector<uint8_t>> rewritten;
    bool changed = false;
    size_t o = 0;
    while (o + 4 <= size) {
        const uint32_t length = readBE32(packet->data + o);
        if (length == 0 || length > size - o - 4) break; // a truncated tail is not carried into a rebuilt packet
        const std::span<const uint8_t> unit(packet->data + o + 4, length);
        // The HEVC NAL type is in bits 1 to 6 of the first header byte.
        const int type = (unit[0] >> 1) & 0x3F;
        if (type == kUnspec63) {
            changed = true;
        } else if (type == kUnspec62) {
            auto rpu = convertedRpu(unit);
            // Returning here leaves the packet untouched, since no buffer has been built yet.
            if (!rpu) return false;
            rewritten.push_back(std::move(*rpu));
            kept.emplace_back(rewritten.back());
            changed = true;
        } else {
            kept.push_back(unit);
        }
        o += 4 + length;
    }
    // A packet whose units were all dropped is left as it came rather than emptied.
    if (!changed || kept.empty()) return true;
    return install(packet, kept);
}

} // namespace brisen
