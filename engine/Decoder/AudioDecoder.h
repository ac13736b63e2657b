#pragma once

#include "engine/Decoder/AudioClockAnchor.h"
#include "engine/Decoder/AudioDecoderError.h"
#include "engine/Decoder/AudioSampleBuffer.h"
#include "engine/Decoder/CodecHandles.h"

#include <mutex>
#include <vector>

struct AVStream;

namespace brisen {

// Decodes an audio stream into buffers of interleaved float at the source's rate and channel
// count (1 to 8, otherwise 2), at least 1024 samples each, on a continuous timeline: a buffer
// starts where the one before ended unless its packets' time lies more than 0.1 s away, which
// starts a new timeline at that time (a real jump, not timestamp jitter).
//
// Threads: decode, drain, flush and close may come from different threads; one lock serialises
// them. open() runs before the decoder is shared.
class AudioDecoder {
public:
    static constexpr int kMinimumBufferSamples = 1024;
    // Further than this from the running timeline, a batch's own time wins.
    static constexpr double kReanchorSeconds = 0.1;

    AudioDecoder() = default;
    ~AudioDecoder() { close(); }
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // Throws AudioDecoderError.
    void open(const AVStream* stream);
    // The buffers that became complete with this packet, in order (often none). A refused
    // packet gives none.
    std::vector<AudioSampleBuffer> decode(const AVPacket* packet);
    // End of stream: what the codec still holds, and the last, possibly short, buffer.
    std::vector<AudioSampleBuffer> drain();
    // After a seek or discontinuity: the next buffer starts a new timeline at its own time.
    void flush();
    void close();

    int sampleRate() const;
    int channels() const;
    AudioClockAnchor clock() const;

private:
    std::vector<AudioSampleBuffer> receiveLocked(const AVPacket* packet, bool draining);
    void appendFrameLocked(const AVFrame* frame);
    bool initResamplerFromFrameLocked(const AVFrame* frame);
    bool resamplerFitsLocked(const AVFrame* frame) const;
    std::optional<AudioSampleBuffer> emitPendingLocked();
    void resetPendingLocked();

    mutable std::mutex stateLock_;
    // Guarded by stateLock_:
    CodecContextPtr codecContext_;
    SwrContextPtr swrContext_;
    // The input the resampler was made for; another shape makes a new one.
    int swrInputFormat_ = -1;
    int swrInputRate_ = 0;
    int swrInputChannels_ = 0;
    bool haveFormat_ = false;
    AVRational timeBase_{1, 90000};
    std::vector<float> pendingSamples_;
    std::optional<double> pendingStartPTS_;
    std::int64_t pendingSampleCount_ = 0;
    AudioClockAnchor clock_;
    int sampleRate_ = 0;
    int channels_ = 0;
};

} // namespace brisen
