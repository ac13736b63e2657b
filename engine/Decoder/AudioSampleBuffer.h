#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace brisen {

// One buffer of decoded audio: interleaved 32-bit float samples of `channels` channels at
// `sampleRate`, in FFmpeg's default layout for that count, starting at `pts` seconds on the
// source timeline (none when the source gave no time).
struct AudioSampleBuffer {
    std::optional<double> pts;
    int sampleRate = 0;
    int channels = 0;
    std::uint32_t channelLayoutTag = 0;
    std::vector<float> samples;

    // Samples per channel.
    std::int64_t frameCount() const { return channels > 0 ? std::int64_t(samples.size()) / channels : 0; }
    double duration() const { return sampleRate > 0 ? double(frameCount()) / sampleRate : 0; }
};

} // namespace brisen
