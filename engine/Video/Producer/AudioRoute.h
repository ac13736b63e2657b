#pragma once

#include "engine/Video/Producer/HLSSegmentProducer.h"

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavformat/avformat.h>
}

#include <memory>
#include <optional>
#include <string>

namespace brisen {

class Demuxer;
class ProducerConstruction;

// How a session carries its one audio track: stream copy into the segments, else re-encoding
// through the audio bridge (FLAC or E-AC-3 5.1), else no audio. Runs once per session start;
// every later producer reuses what it leaves in the session.
class AudioRoute {
public:
    // True for an index inside the stream list whose stream is audio.
    static bool isAudioStream(const Demuxer& demuxer, int32_t index);

    // Gives raw ADTS AAC (no extradata) a 2-byte AudioSpecificConfig so it can be muxed into
    // fMP4; true when it made one (the producer must then strip each packet's ADTS header).
    static bool prepareAACForFMP4(AVCodecParameters* codecpar);

    // Runs the cascade and returns the session's first producer, not started: stream copy when
    // a configuration is given (and not `preferBridge`) and the muxer's probe accepts it, else
    // the bridge when a source stream is given, else video only. Sets the session's
    // savedAudioConfig, audioBridge and audioPipelineDescription; `audioHLSCodecs` comes in as
    // the copy's CODECS entry and leaves as the built route's (none without audio). Throws
    // HLSRemuxSessionError::openFailed when a companion audio demuxer is present but no audio
    // route could be built, and passes on the producer construction's errors.
    static std::shared_ptr<HLSSegmentProducer>
    buildProducerWithAudioCascade(ProducerConstruction& session, bool preferBridge,
                                  const std::optional<HLSSegmentProducer::AudioConfig>& streamCopyAudio,
                                  int32_t sourceAudioStreamIndex, const AVStream* sourceAudioStream,
                                  std::optional<std::string>& audioHLSCodecs);

    AudioRoute() = delete;

private:
    static std::optional<std::shared_ptr<HLSSegmentProducer>> tryStreamCopy(ProducerConstruction& session,
                                                                            const HLSSegmentProducer::AudioConfig& copy,
                                                                            const AVStream* source,
                                                                            const std::string& name, bool atmos);
    static std::optional<std::shared_ptr<HLSSegmentProducer>> tryBridge(ProducerConstruction& session,
                                                                        int32_t sourceAudioStreamIndex,
                                                                        const AVStream* source, const std::string& name,
                                                                        std::optional<std::string>& audioHLSCodecs);
    static std::shared_ptr<HLSSegmentProducer> videoOnly(ProducerConstruction& session,
                                                         std::optional<std::string>& audioHLSCodecs);
};

} // namespace brisen
