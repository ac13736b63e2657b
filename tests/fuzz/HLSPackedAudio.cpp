// Arbitrary bytes as a live ingest's first segment: the classification never reads outside the
// bytes, a timestamp is always a 33-bit number, and the format hint follows the kind of segment
// (only a companion accepts packed audio, and only with its timestamp).
#include "engine/IO/HLSIngest/HLSIngestError.h"
#include "engine/IO/HLSIngest/LiveSegmentFormat.h"
#include "engine/IO/HLSIngest/LiveSegmentFormatHint.h"
#include "engine/IO/HLSIngest/PackedAudioID3.h"

#include <cstdint>
#include <cstdlib>
#include <span>

using namespace brisen;

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    const auto stamp = PackedAudioID3::transportStreamTimestamp90k(bytes);
    check(!stamp || (*stamp >= 0 && *stamp < (std::int64_t{1} << 33)));
    const auto format = classifyLiveSegment(bytes);
    for (const auto role : {LiveIngestRole::mainVideo, LiveIngestRole::companionAudio}) {
        try {
            const auto hint = LiveSegmentFormatHint::forFirstSegment(bytes, role);
            if (hint.hint == "mpegts") {
                check(format == LiveSegmentFormat::transportStream && !hint.packedAudioTimestampOffset90k);
            } else {
                check(role == LiveIngestRole::companionAudio && hint.hint == "aac");
                check(format == LiveSegmentFormat::id3Tagged && hint.packedAudioTimestampOffset90k == stamp);
            }
        } catch (const HLSIngestError& e) {
            check(
                e.kind() == HLSIngestError::Kind::unsupportedSegmentFormat ||
                (role == LiveIngestRole::companionAudio && e.kind() == HLSIngestError::Kind::demuxedAudioNotSupported));
        }
    }
    return 0;
}
