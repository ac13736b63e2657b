#pragma once

#include "engine/Audio/AudioCodecHandles.h"
#include "engine/Audio/OwnedChannelLayout.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <cstdint>
#include <vector>

namespace brisen {

// A libswresample context with a fixed output (layout, sample format, rate) and the input it
// is configured for, which follows the decoded frames: a frame of another shape reconfigures
// it, and a frame the resampler cannot be set up for is never converted with the wrong shape
// (swr would read planes or samples the frame does not have).
//
// Used by one thread at a time (its owner serialises the calls).
class AudioResampler {
public:
    struct Shape {
        AVSampleFormat format = AV_SAMPLE_FMT_NONE;
        int rate = 0;
        const AVChannelLayout* layout = nullptr;
    };

    enum class Adapt { unchanged, reconfigured, failed };

    AudioResampler() = default;
    AudioResampler(const AudioResampler&) = delete;
    AudioResampler& operator=(const AudioResampler&) = delete;

    // Builds the context. Returns 0, or FFmpeg's negative code with `failedAtInit` telling
    // whether swr_alloc_set_opts2 (false) or swr_init (true) refused.
    int open(Shape output, Shape input, bool& failedAtInit);

    // Makes the resampler take frames shaped like `frame`. Frames whose format, rate or layout
    // are not usable leave it as it is (unchanged).
    Adapt adaptTo(const AVFrame& frame);

    // Converts the frame and appends what came out to `fifo`; returns the samples written
    // (0 when the frame cannot be converted), or a negative FFmpeg code.
    int convertInto(const AVFrame& frame, AVAudioFifo* fifo);

    // Samples held inside the resampler, expressed at `rate`; 0 when closed.
    int64_t delay(int rate) const;
    // Drops the samples held inside (a fresh start after a seek).
    void clear();
    void close();
    bool isOpen() const { return context_ != nullptr; }

    AVSampleFormat inputFormat() const { return inFormat_; }
    int inputRate() const { return inRate_; }
    const AVChannelLayout& inputLayout() const { return inLayout_.get(); }

private:
    static int allocate(ResamplerContextPtr& out, Shape output, Shape input);
    bool matchesInput(const AVFrame& frame) const;
    int record(Shape input);

    ResamplerContextPtr context_;
    AVSampleFormat outFormat_ = AV_SAMPLE_FMT_NONE;
    int outRate_ = 0;
    OwnedChannelLayout outLayout_;
    AVSampleFormat inFormat_ = AV_SAMPLE_FMT_NONE;
    int inRate_ = 0;
    OwnedChannelLayout inLayout_;
    std::vector<uint8_t> scratch_; // output planes, kept so a steady stream allocates nothing per frame
};

} // namespace brisen
