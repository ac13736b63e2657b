/*
 * Turns the packets of one audio stream into interleaved float buffers. open() sets up the codec
 * from the stream's parameters. decode() and drain() send a packet, or end of stream, and collect
 * each frame the codec gives. Each frame is resampled into pendingSamples_, and a buffer is
 * emitted once 1024 or more samples per channel have gathered. A buffer's time joins the running
 * clock_ when it is close enough, and otherwise starts a new anchor. One mutex guards all state,
 * and the Locked helpers assume it is held.
 */
#include "engine/Decoder/AudioDecoder.h"

#include "engine/Support/AudioChannelLayoutTag.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>

namespace brisen {

namespace {
constexpr int kMaximumOutputChannels = 8;
constexpr int kFallbackChannels = 2;

int outputChannelsFor(int channels)
{
    // Counts outside 1 to 8, including zero or unknown, fall back to stereo; for example, 12
    // channels give 2.
    return channels >= 1 && channels <= kMaximumOutputChannels ? channels : kFallbackChannels;
}
} // namespace

void AudioDecoder::open(const AVStream* stream)
{
    std::lock_guard guard(stateLock_);
    if (!stream || !stream->codecpar) throw AudioDecoderError(AudioDecoderError::Kind::noCodecParameters);
    const AVCodecParameters* parameters = stream->codecpar;
    timeBase_ = stream->time_base;
    sampleRate_ = parameters->sample_rate;
    // Only a first guess: the first decoded frame may replace both the rate and the channel count.
    channels_ = outputChannelsFor(parameters->ch_layout.nb_channels);
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec) throw AudioDecoderError(AudioDecoderError::Kind::unsupportedCodec);
    codecContext_.reset(avcodec_alloc_context3(codec));
    if (!codecContext_) throw AudioDecoderError(AudioDecoderError::Kind::contextAllocationFailed);
    if (avcodec_parameters_to_context(codecContext_.get(), parameters) < 0)
        throw AudioDecoderError(AudioDecoderError::Kind::parameterCopyFailed);
    // Lets the codec read packet timestamps in the stream's time base, the same base later used to
    // turn frame pts into seconds.
    codecContext_->pkt_timebase = stream->time_base;
    if (avcodec_open2(codecContext_.get(), codec, nullptr) < 0)
        throw AudioDecoderError(AudioDecoderError::Kind::openFailed);
}

std::vector<AudioSampleBuffer> AudioDecoder::decode(const AVPacket* packet)
{
    std::lock_guard guard(stateLock_);
    if (!packet) return {};
    return receiveLocked(packet, false);
}

std::vector<AudioSampleBuffer> AudioDecoder::drain()
{
    std::lock_guard guard(stateLock_);
    return receiveLocked(nullptr, true);
}

std::vector<AudioSampleBuffer> AudioDecoder::receiveLocked(const AVPacket* packet, bool draining)
{
    std::vector<AudioSampleBuffer> out;
    // A refused packet or an unopened decoder gives no buffers; a null packet puts the codec into
    // drain mode.
    if (!codecContext_ || avcodec_send_packet(codecContext_.get(), packet) < 0) return out;
    FramePtr frame(av_frame_alloc());
    if (!frame) return out;
    while (avcodec_receive_frame(codecContext_.get(), frame.get()) >= 0) {
        appendFrameLocked(frame.get());
        av_frame_unref(frame.get());
        // Emits as soon as the count reaches the minimum, and frames are never split, so a buffer
        // may hold more than 1024 samples.
        if (pendingSampleCount_ >= kMinimumBufferSamples)
            if (auto buffer = emitPendingLocked()) out.push_back(std::move(*buffer));
    }
    // Only at end of stream does a short remainder go out.
    if (draining)
        if (auto buffer = emitPendingLocked()) out.push_back(std::move(*buffer));
    return out;
}

void AudioDecoder::appendFrameLocked(const AVFrame* frame)
{
    if ((!swrContext_ || !resamplerFitsLocked(frame)) && !initResamplerFromFrameLocked(frame)) return;
    if (frame->nb_samples <= 0) return;
    // This is an upper bound that includes samples the resampler still holds; the vector grows to
    // it, then shrinks to what swr_convert wrote.
    const int capacity = swr_get_out_samples(swrContext_.get(), frame->nb_samples);
    if (capacity <= 0) return;
    const std::size_t before = pendingSamples_.size();
    pendingSamples_.resize(before + std::size_t(capacity) * std::size_t(channels_));
    auto* target = reinterpret_cast<std::uint8_t*>(pendingSamples_.data() + before);
    const int converted = swr_convert(swrContext_.get(), &target, capacity,
                                      const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
    pendingSamples_.resize(before + std::size_t(std::max(converted, 0)) * std::size_t(channels_));
    if (converted <= 0) return;
    // The batch's time is its first frame's pts in seconds; for example, pts 180000 in a 1/90000
    // base gives 2.0 s.
    if (pendingSampleCount_ == 0) {
        pendingStartPTS_.reset();
        if (frame->pts != AV_NOPTS_VALUE && timeBase_.den != 0)
            pendingStartPTS_ = double(frame->pts) * timeBase_.num / timeBase_.den;
    }
    pendingSampleCount_ += converted;
}

bool AudioDecoder::resamplerFitsLocked(const AVFrame* frame) const
{
    // A frame of another shape would make the resampler read planes or samples it does not have.
    const int rate = frame->sample_rate > 0 ? frame->sample_rate : sampleRate_;
    const int frameChannels = frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels : channels_;
    return frame->format == swrInputFormat_ && rate == swrInputRate_ && frameChannels == swrInputChannels_;
}

bool AudioDecoder::initResamplerFromFrameLocked(const AVFrame* frame)
{
    swrContext_.reset();
    if (!haveFormat_) {
        // The output shape is fixed by the first frame; later frames of another shape convert to it.
        if (frame->sample_rate > 0) sampleRate_ = frame->sample_rate;
        if (frame->ch_layout.nb_channels >= 1 && frame->ch_layout.nb_channels <= kMaximumOutputChannels)
            channels_ = frame->ch_layout.nb_channels;
    }
    if (sampleRate_ <= 0 || channels_ <= 0) return false;
    AVChannelLayout outputLayout{};
    AVChannelLayout inputLayout{};
    av_channel_layout_default(&outputLayout, channels_);
    if (frame->ch_layout.nb_channels > 0)
        av_channel_layout_copy(&inputLayout, &frame->ch_layout);
    else
        av_channel_layout_default(&inputLayout, channels_);
    if (inputLayout.order == AV_CHANNEL_ORDER_UNSPEC && inputLayout.nb_channels != channels_ &&
        inputLayout.nb_channels < 64) {
        // The resampler cannot mix channels it knows nothing of (a 12-channel stream has no
        // default layout): name them in the standard order so the mix down can be made.
        const int count = inputLayout.nb_channels;
        av_channel_layout_uninit(&inputLayout);
        // The lowest count bits set; for example, 12 channels give 0xFFF, the first twelve
        // standard positions.
        av_channel_layout_from_mask(&inputLayout, (std::uint64_t(1) << count) - 1);
    }
    const int inputRate = frame->sample_rate > 0 ? frame->sample_rate : sampleRate_;
    SwrContext* context = nullptr;
    const int made = swr_alloc_set_opts2(&context, &outputLayout, AV_SAMPLE_FMT_FLT, sampleRate_, &inputLayout,
                                         static_cast<AVSampleFormat>(frame->format), inputRate, 0, nullptr);
    SwrContextPtr owned(context);
    // Both layouts are released before the result is checked, so neither leaks on failure.
    av_channel_layout_uninit(&outputLayout);
    av_channel_layout_uninit(&inputLayout);
    // On failure swrContext_ stays empty, so this frame's samples are dropped and the next frame
    // tries again.
    if (made < 0 || !owned || swr_init(owned.get()) < 0) return false;
    swrContext_ = std::move(owned);
    swrInputFormat_ = frame->format;
    swrInputRate_ = inputRate;
    swrInputChannels_ = frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels : channels_;
    haveFormat_ = true;
    return true;
}

std::optional<AudioSampleBuffer> AudioDecoder::emitPendingLocked()
{
    if (pendingSampleCount_ <= 0 || !haveFormat_ || pendingSamples_.empty()) return std::nullopt;
    std::optional<double> time = pendingStartPTS_;
    bool reanchor = true;
    if (clock_.anchorPTS && pendingStartPTS_) {
        // This is where the earlier buffers end; for example, anchor 2.0 s plus 48000 samples at
        // 48 kHz gives 3.0 s, and a batch within 0.1 s of that is stamped exactly 3.0 s.
        const double expected = *clock_.anchorPTS + double(clock_.emittedSamplesSinceAnchor) / sampleRate_;
        if (std::fabs(*pendingStartPTS_ - expected) <= kReanchorSeconds) {
            time = expected;
            reanchor = false;
        }
    }
    AudioSampleBuffer buffer{time, sampleRate_, channels_, audioChannelLayoutTag(channels_),
                             std::move(pendingSamples_)};
    const std::int64_t count = pendingSampleCount_;
    // Returns the moved-from vector to an empty state and zeroes the count, which was copied just
    // before.
    resetPendingLocked();
    // A new anchor counts this buffer's samples from its own time; with no pts the anchor is none,
    // so the next buffer re-anchors too.
    if (reanchor)
        clock_ = AudioClockAnchor{time, count};
    else
        clock_.emittedSamplesSinceAnchor += count;
    return buffer;
}

void AudioDecoder::resetPendingLocked()
{
    pendingSamples_.clear();
    pendingSampleCount_ = 0;
    pendingStartPTS_.reset();
}

void AudioDecoder::flush()
{
    std::lock_guard guard(stateLock_);
    if (!codecContext_) return;
    avcodec_flush_buffers(codecContext_.get());
    resetPendingLocked();
    // Samples gathered before the seek are dropped as well; the resampler is kept.
    clock_ = AudioClockAnchor{};
}

void AudioDecoder::close()
{
    std::lock_guard guard(stateLock_);
    codecContext_.reset();
    swrContext_.reset();
    // Rate and channel count stay; with haveFormat_ false, the next first frame may set the output
    // shape again.
    haveFormat_ = false;
}

int AudioDecoder::sampleRate() const
{
    std::lock_guard guard(stateLock_);
    return sampleRate_;
}

int AudioDecoder::channels() const
{
    std::lock_guard guard(stateLock_);
    return channels_;
}

AudioClockAnchor AudioDecoder::clock() const
{
    std::lock_guard guard(stateLock_);
    return clock_;
}

} // namespace brisen
