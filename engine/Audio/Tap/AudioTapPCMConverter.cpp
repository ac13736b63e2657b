/*
 * Converts interleaved float buffers of any rate and channel count into 48000 Hz mono tap buffers,
 * one call at a time under `lock_`. The resampler is kept while the input shape is unchanged and
 * is rebuilt when it changes. Each output is stamped with the input's time, or with the previous
 * buffer's expected end when the input has none, and is flagged as a discontinuity when that time
 * strays from the expected end.
 */
#include "engine/Audio/Tap/AudioTapPCMConverter.h"

#include "engine/Audio/Tap/AudioTapResampler.h"

#include <cmath>

namespace brisen {

bool AudioTapPCMConverter::prepareLocked(int sampleRate, int channels)
{
    // Reusing the context keeps its filter history, so samples at a buffer boundary blend with the
    // previous buffer.
    if (converter_ && inputRate_ == sampleRate && inputChannels_ == channels) return true;
    converter_.reset();
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    converter_ = AudioTapResampler::make(layout, AV_SAMPLE_FMT_FLT, sampleRate);
    av_channel_layout_uninit(&layout);
    // On failure the stored shape drops to 0, so the next call retries instead of matching a null
    // context.
    inputRate_ = converter_ ? sampleRate : 0;
    inputChannels_ = converter_ ? channels : 0;
    return converter_ != nullptr;
}

std::vector<AudioTapBuffer> AudioTapPCMConverter::convert(const AudioSampleBuffer& input)
{
    std::lock_guard guard(lock_);
    const std::int64_t n = input.frameCount();
    if (n <= 0 || input.sampleRate <= 0 || input.channels <= 0) return {};
    if (input.samples.size() != std::size_t(n) * std::size_t(input.channels)) return {};
    if (!prepareLocked(input.sampleRate, input.channels)) return {};

    std::vector<float> output;
    // The reserve covers the resampled length plus slack. At 44100 Hz and 1024 frames:
    // ceil(48000/44100 × 1024) = 1115, plus 64 gives 1179.
    output.reserve(std::size_t(std::ceil(48000.0 / input.sampleRate * double(n))) + 64);
    const auto* data = reinterpret_cast<const std::uint8_t*>(input.samples.data());
    // When nothing is produced, `expectedNextPTS_` is left as it was, so the next buffer is still
    // judged against the last successful one.
    if (AudioTapResampler::convertInto(converter_.get(), &data, int(n), output) == 0) return {};

    // A buffer without a time continues where the previous one ended.
    const double t = input.pts.value_or(expectedNextPTS_.value_or(0.0));
    // With a previous end of 10.0 and a buffer at 10.3, the gap is 0.3, which exceeds 0.25, so the
    // buffer is flagged.
    const bool discontinuity = !expectedNextPTS_ || std::fabs(*expectedNextPTS_ - t) > discontinuityThreshold;
    // 1024 frames at 44100 Hz move the expected start on by about 0.0232 s.
    expectedNextPTS_ = t + double(n) / input.sampleRate;
    std::vector<AudioTapBuffer> result;
    result.push_back(AudioTapBuffer{std::move(output), t, discontinuity});
    return result;
}

} // namespace brisen
