/*
 * Wraps a libswresample context that converts decoded frames to one output format, rate and
 * layout, and writes them into an audio FIFO. open() builds the context and records both shapes.
 * adaptTo() rebuilds the context when a frame's input shape differs. convertInto() converts only
 * frames that match the recorded input, so adaptTo() must run first for a changed frame. New
 * contexts are built aside and swapped in only on success.
 */
#include "engine/Audio/AudioResampler.h"

#include <array>
#include <vector>

namespace brisen {

// Returns 0 or a negative AVERROR. `out` takes whatever raw holds afterwards, and a success that
// yields no context counts as ENOMEM.
int AudioResampler::allocate(ResamplerContextPtr& out, Shape output, Shape input)
{
    SwrContext* raw = nullptr;
    // FFmpeg 5.1 declares the layouts non-const but only reads them.
    const int rc =
        swr_alloc_set_opts2(&raw, const_cast<AVChannelLayout*>(output.layout), output.format, output.rate,
                            const_cast<AVChannelLayout*>(input.layout), input.format, input.rate, 0, nullptr);
    out.reset(raw);
    if (rc < 0) return rc;
    return out ? 0 : AVERROR(ENOMEM);
}

int AudioResampler::record(Shape input)
{
    // Copied aside first, so a failed copy leaves the recorded input whole.
    OwnedChannelLayout layout;
    if (const int rc = layout.assign(*input.layout); rc < 0) return rc;
    inLayout_.swap(layout);
    inFormat_ = input.format;
    inRate_ = input.rate;
    return 0;
}

int AudioResampler::open(Shape output, Shape input, bool& failedAtInit)
{
    // Closing first means any failure below leaves the resampler closed. failedAtInit tells the
    // caller that the options were accepted but swr_init refused them.
    close();
    failedAtInit = false;
    ResamplerContextPtr fresh;
    if (const int rc = allocate(fresh, output, input); rc < 0) return rc;
    if (const int rc = swr_init(fresh.get()); rc < 0) {
        failedAtInit = true;
        return rc;
    }
    outFormat_ = output.format;
    outRate_ = output.rate;
    if (const int rc = outLayout_.assign(*output.layout); rc < 0) return rc;
    if (const int rc = record(input); rc < 0) return rc;
    context_ = std::move(fresh);
    return 0;
}

// A closed resampler has rate 0, so no frame with a positive rate matches it.
bool AudioResampler::matchesInput(const AVFrame& frame) const
{
    return frame.format == inFormat_ && frame.sample_rate == inRate_ &&
        av_channel_layout_compare(&frame.ch_layout, &inLayout_.get()) == 0;
}

AudioResampler::Adapt AudioResampler::adaptTo(const AVFrame& frame)
{
    // A frame with an unknown format, no rate or no channels is left to the current context
    // instead of triggering a rebuild.
    const bool usable = frame.format > AV_SAMPLE_FMT_NONE && frame.format < AV_SAMPLE_FMT_NB && frame.sample_rate > 0 &&
        frame.ch_layout.nb_channels > 0;
    // This also returns unchanged when closed, because adapting never opens a resampler.
    if (!context_ || !usable || matchesInput(frame)) return Adapt::unchanged;
    // A fresh context, so a refusal leaves the working one untouched (swr_alloc_set_opts2 frees
    // the context it was given when it fails).
    const Shape input{static_cast<AVSampleFormat>(frame.format), frame.sample_rate, &frame.ch_layout};
    ResamplerContextPtr fresh;
    if (allocate(fresh, {outFormat_, outRate_, &outLayout_.get()}, input) < 0 || swr_init(fresh.get()) < 0)
        return Adapt::failed;
    // If recording fails here, the fresh context is dropped and the old context keeps its recorded
    // input.
    if (record(input) < 0) return Adapt::failed;
    context_ = std::move(fresh);
    return Adapt::reconfigured;
}

int AudioResampler::convertInto(const AVFrame& frame, AVAudioFifo* fifo)
{
    if (!context_ || !fifo || !matchesInput(frame)) return 0;
    // This is an upper bound on the output samples for this frame plus what the context still
    // buffers.
    const int capacity = swr_get_out_samples(context_.get(), frame.nb_samples);
    if (capacity <= 0) return 0;
    const int channels = outLayout_->nb_channels;
    const int size = av_samples_get_buffer_size(nullptr, channels, capacity, outFormat_, 1);
    if (size < 0) return size;
    // scratch_ only grows and is reused across calls.
    if (scratch_.size() < static_cast<size_t>(size)) scratch_.resize(static_cast<size_t>(size));
    std::array<uint8_t*, AV_NUM_DATA_POINTERS> planes{};
    std::vector<uint8_t*> extended;
    uint8_t** data = planes.data();
    // Planar output needs one pointer per channel, and the fixed array holds only
    // AV_NUM_DATA_POINTERS of them.
    if (av_sample_fmt_is_planar(outFormat_) && channels > AV_NUM_DATA_POINTERS) {
        extended.resize(static_cast<size_t>(channels));
        data = extended.data();
    }
    if (const int rc = av_samples_fill_arrays(data, nullptr, scratch_.data(), channels, capacity, outFormat_, 1);
        rc < 0)
        return rc;
    const int converted =
        swr_convert(context_.get(), data, capacity, const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
    // A result of 0 or a negative error is passed on without touching the FIFO.
    if (converted <= 0) return converted;
    return av_audio_fifo_write(fifo, reinterpret_cast<void**>(data), converted);
}

int64_t AudioResampler::delay(int rate) const
{
    // The result is in units of 1/rate. For example, with rate 48000 it counts samples at 48 kHz.
    if (!context_ || rate <= 0) return 0;
    return swr_get_delay(context_.get(), rate);
}

void AudioResampler::clear()
{
    // Re-initialising drops the samples the context buffered but keeps its options.
    if (context_) swr_init(context_.get());
}

void AudioResampler::close()
{
    // The output shape is kept.
    context_.reset();
    inLayout_.reset();
    inFormat_ = AV_SAMPLE_FMT_NONE;
    inRate_ = 0;
}

} // namespace brisen
