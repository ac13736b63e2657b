/*
 * Builds swresample contexts that turn a given layout, format and rate into 48000 Hz mono float,
 * and runs one conversion at a time, appending the output to a float vector.
 */
#include "engine/Audio/Tap/AudioTapResampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace brisen {

SwrContextPtr AudioTapResampler::make(const AVChannelLayout& inputLayout, AVSampleFormat inputFormat, int inputRate)
{
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    AVChannelLayout input{};
    if (av_channel_layout_copy(&input, &inputLayout) < 0) return nullptr;
    SwrContext* raw = nullptr;
    const int made =
        swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_FLT, 48000, &input, inputFormat, inputRate, 0, nullptr);
    // The input layout copy is released on both paths once the options are set.
    av_channel_layout_uninit(&input);
    if (made < 0) return nullptr;
    // From here on the smart pointer frees the context on every early return.
    SwrContextPtr context(raw);
    av_opt_set_double(context.get(), "rematrix_maxval", 1.0, 0);
    if (swr_init(context.get()) < 0) return nullptr;
    return context;
}

int AudioTapResampler::convertInto(SwrContext* context, const std::uint8_t* const* input, int frames,
                                   std::vector<float>& out)
{
    // An upper bound on the output for `frames`, including samples the context still buffers.
    const int capacity = swr_get_out_samples(context, frames);
    if (capacity <= 0) return 0;
    const std::size_t start = out.size();
    // The vector grows to the bound so swr writes straight into it, and is trimmed to the real
    // count below.
    out.resize(start + std::size_t(capacity), 0.0f);
    std::uint8_t* target = reinterpret_cast<std::uint8_t*>(out.data() + start);
    const int produced = swr_convert(context, &target, capacity, const_cast<const std::uint8_t**>(input), frames);
    // On an error (negative result) the vector returns to its size before the call.
    out.resize(start + std::size_t(produced > 0 ? produced : 0));
    return produced > 0 ? produced : 0;
}

} // namespace brisen
