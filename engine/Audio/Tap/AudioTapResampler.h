#pragma once
// The tap's resampler: any input shape to 48000 Hz mono packed float. The mono mix averages the
// input channels (the matrix is normalised to a gain of at most 1), so a tone that is the same
// on every channel keeps its level.
#include "engine/Decoder/CodecHandles.h"

#include <cstdint>
#include <vector>

namespace brisen {

class AudioTapResampler {
public:
    // Null context when FFmpeg refuses the shape.
    static SwrContextPtr make(const AVChannelLayout& inputLayout, AVSampleFormat inputFormat, int inputRate);

    // Converts `frames` input frames (data planes as swr takes them) and appends the mono output
    // to `out`; returns the samples appended, 0 when nothing could be converted.
    static int convertInto(SwrContext* context, const std::uint8_t* const* input, int frames, std::vector<float>& out);
};

} // namespace brisen
