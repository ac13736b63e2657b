#pragma once
// AudioTapPCMConverter: turns the decoded audio buffers the software host plays (interleaved
// float, any rate and channel count) into tap buffers (48000 Hz mono float). It keeps one
// resampler while the input rate and channel count stay the same, so the resampler's history
// carries across buffers; another shape starts a fresh one. A buffer whose presentation time
// lies more than 0.25 s from where the previous one ended is flagged as a discontinuity, as is
// the first. Any thread; calls are serialised.
#include "engine/Audio/Tap/AudioTapBuffer.h"
#include "engine/Decoder/AudioSampleBuffer.h"
#include "engine/Decoder/CodecHandles.h"

#include <mutex>
#include <optional>
#include <vector>

namespace brisen {

class AudioTapPCMConverter {
public:
    static constexpr double discontinuityThreshold = 0.25; // s

    AudioTapPCMConverter() = default;

    // Zero or one tap buffer; nothing for an empty or malformed buffer or a failed conversion.
    std::vector<AudioTapBuffer> convert(const AudioSampleBuffer& input);

private:
    bool prepareLocked(int sampleRate, int channels);

    std::mutex lock_;
    SwrContextPtr converter_;
    int inputRate_ = 0;
    int inputChannels_ = 0;
    std::optional<double> expectedNextPTS_;
};

} // namespace brisen
