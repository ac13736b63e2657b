#pragma once

#include "engine/Video/Producer/HLSSegmentProducer.h"

#include <memory>
#include <optional>
#include <string>

namespace brisen {

class Demuxer;
class IOReader;
class ProducerConstruction;

// Where a starting session's audio comes from and how the audio route should try to carry it:
// a live source without audio of its own reads a companion audio rendition through a second
// demuxer; one stream is chosen (automatically, by a live fallback, or by the user's override)
// and classified as stream copy, bridge, or unsupported. Runs on the thread of the session's
// start, before any producer exists.
class SessionAudioSelection {
public:
    struct Result {
        std::shared_ptr<Demuxer> audioSourceDemuxer;
        int32_t streamIndex = -1;
        bool preferBridge = false;
        std::optional<HLSSegmentProducer::AudioConfig> streamCopy;
        std::optional<std::string> hlsCodecs;
    };

    // Reads the session's demuxer and live flag; writes sideAudioDemuxer (under restartLock),
    // companionAudioTracks, the packed-audio fields, audioFallbackDurationPts and, on the
    // stream-copy path, one more owned codec-parameter copy. Throws HLSRemuxSessionError
    // (openFailed) when the companion cannot be used or the parameters cannot be copied.
    static Result run(ProducerConstruction& session, const std::shared_ptr<IOReader>& companionAudioReader,
                      std::optional<int32_t> audioSourceStreamIndexOverride);

    // One frame of the stream in its time base (at least 1; 1 for an unusable rate or base):
    // the frame size, else 1152 for MP3, 1536 for AC-3 and E-AC-3, 4096 for FLAC and ALAC,
    // 1024 otherwise.
    static int64_t audioFallbackDurationPts(const AVCodecParameters* par, AVRational timeBase);
    // The packed companion's step: (frame size or 1024) at (rate or 48000), at least 1.
    static int64_t packedFallbackDurationPts(const AVCodecParameters* par, AVRational timeBase);

    SessionAudioSelection() = delete;

private:
    static std::shared_ptr<Demuxer> openCompanion(ProducerConstruction& session,
                                                  const std::shared_ptr<IOReader>& reader);
    static void classify(ProducerConstruction& session, Result& result, AVStream* stream);
};

} // namespace brisen
