#pragma once
// AudioTapDecoder: one FFmpeg audio decoder plus a resampler to 48000 Hz mono float that cuts
// its output into chunks of at least 0.1 s (4800 samples), each stamped with the time of its
// first sample on the decoded stream's own timeline.
//
// Timing: the output is counted from an anchor (the first timed frame); a frame whose timestamp
// lies more than 0.25 s from the running count starts a new anchor and drops the samples not yet
// emitted. Frames without a timestamp keep counting.
//
// decode(), drain() and close() are serialised by a lock; open() is called once, before them.
#include "engine/Audio/Tap/AudioTapBuffer.h"
#include "engine/Decoder/CodecHandles.h"

#include <mutex>
#include <optional>
#include <vector>

struct AVStream;

namespace brisen {

class AudioTapDecoder {
public:
    enum class TapDecoderError { noCodecParameters, unsupportedCodec, allocFailed, openFailed };

    static constexpr int outputRate = 48000;
    static constexpr std::size_t chunkSamples = 4800;
    static constexpr double reanchorThreshold = 0.25; // s

    AudioTapDecoder() = default;
    ~AudioTapDecoder();
    AudioTapDecoder(const AudioTapDecoder&) = delete;
    AudioTapDecoder& operator=(const AudioTapDecoder&) = delete;

    // Throws TapDecoderError.
    void open(const AVStream* stream);
    // Chunks that reached 4800 samples with this packet; none when the packet is refused.
    std::vector<AudioTapChunk> decode(const AVPacket* packet);
    // End of stream: the remaining frames, then whatever is pending, however short.
    std::vector<AudioTapChunk> drain();
    void close();

private:
    void receiveFramesLocked(std::vector<AudioTapChunk>& out);
    void handleFrameLocked(const AVFrame& frame);
    bool ensureResamplerLocked(const AVFrame& frame);
    void anchorLocked(const AVFrame& frame);
    std::optional<AudioTapChunk> emitPendingLocked(bool force);

    std::mutex stateLock_;
    CodecContextPtr codecContext_;
    SwrContextPtr swrContext_;
    FramePtr frame_;
    AVRational timeBase_{1, 90000};
    std::optional<double> anchorPTS_;
    std::int64_t samplesSinceAnchor_ = 0;
    std::vector<float> pending_;
    double pendingStartPTS_ = 0;
};

} // namespace brisen
