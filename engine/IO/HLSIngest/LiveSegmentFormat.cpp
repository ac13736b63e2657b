/*
 * Tells a segment's kind from its first bytes, trying the transport sync byte, then ADTS, then an
 * ID3 tag.
 */
#include "engine/IO/HLSIngest/LiveSegmentFormat.h"

namespace brisen {

std::optional<LiveSegmentFormat> classifyLiveSegment(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty()) return std::nullopt;
    if (bytes[0] == 0x47) return LiveSegmentFormat::transportStream;
    // The 0xF6 mask ignores the version and protection bits.
    if (bytes[0] == 0xFF && bytes.size() >= 2 && (bytes[1] & 0xF6) == 0xF0) return LiveSegmentFormat::rawADTS;
    if (bytes.size() >= 3 && bytes[0] == 'I' && bytes[1] == 'D' && bytes[2] == '3') return LiveSegmentFormat::id3Tagged;
    return std::nullopt;
}

} // namespace brisen
