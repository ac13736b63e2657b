/*
 * Picks the demuxer hint for a reader's first clear segment. The segment is classified first, then
 * the reader's role decides which kinds are refused. Packed audio is accepted only once its ID3
 * PRIV timestamp is found.
 */
#include "engine/IO/HLSIngest/LiveSegmentFormatHint.h"

#include "engine/Diagnostics/EngineLog.h"
#include "engine/IO/HLSIngest/HLSIngestError.h"
#include "engine/IO/HLSIngest/LiveSegmentFormat.h"
#include "engine/IO/HLSIngest/PackedAudioID3.h"

#include <cstdio>

namespace brisen {

namespace {

void log(const std::string& line) { EngineLog::emit("[HLSIngest] " + line); }

// Converts 90 kHz ticks to seconds with three decimals for the log, e.g. 180000 becomes "2.000".
std::string secondsText(std::int64_t ticks90k)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ticks90k) / 90000.0);
    return text;
}

LiveSegmentFormatHint packedAudio(std::span<const std::uint8_t> bytes)
{
    const auto stamp = PackedAudioID3::transportStreamTimestamp90k(bytes);
    if (!stamp) {
        log("packed-audio companion: first segment has no parsable \"com.apple.streaming.transportStreamTimestamp\" "
            "PRIV timestamp; cannot align to the program clock, failing fast for host fallback");
        throw HLSIngestError::demuxedAudioNotSupported();
    }
    log("packed-audio companion: ADTS AAC with ID3 PRIV timestamp " + std::to_string(*stamp) + " (90 kHz, " +
        secondsText(*stamp) + "s)");
    return {"aac", *stamp};
}

} // namespace

LiveSegmentFormatHint LiveSegmentFormatHint::forFirstSegment(std::span<const std::uint8_t> clearBytes,
                                                             LiveIngestRole role)
{
    const auto format = classifyLiveSegment(clearBytes);
    // Checked before the role, so a transport stream companion gets the same hint as the
    // programme.
    if (format == LiveSegmentFormat::transportStream) return {"mpegts", std::nullopt};
    // A main reader takes only transport stream, and an unclassified segment fails either role.
    if (role == LiveIngestRole::mainVideo || !format) throw HLSIngestError::unsupportedSegmentFormat();
    if (format == LiveSegmentFormat::rawADTS) {
        log("packed-audio companion: raw ADTS first segment without the required leading ID3 tag, no "
            "program-clock timestamp to align on; failing fast for host fallback");
        throw HLSIngestError::demuxedAudioNotSupported();
    }
    // What remains is an ID3-tagged companion, which still throws when no timestamp is found.
    return packedAudio(clearBytes);
}

} // namespace brisen
