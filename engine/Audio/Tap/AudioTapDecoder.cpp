/*
 * Decodes one FFmpeg audio stream to 48000 Hz mono float and hands it out as timed chunks. open()
 * builds the codec context and frame. decode() and drain() pull every frame the codec yields; each
 * frame is resampled into pending_, and pending_ is emitted once it holds chunkSamples.
 * pendingStartPTS_ is derived from anchorPTS_ plus the samples counted since it. close() resets
 * all of this state, so a later open() starts from nothing.
 */
#include "engine/Audio/Tap/AudioTapDecoder.h"

#include "engine/Audio/Tap/AudioTapResampler.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>

namespace brisen {

AudioTapDecoder::~AudioTapDecoder() { close(); }

void AudioTapDecoder::open(const AVStream* stream)
{
    if (!stream || !stream->codecpar) throw TapDecoderError::noCodecParameters;
    timeBase_ = stream->time_base;
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) throw TapDecoderError::unsupportedCodec;
    CodecContextPtr context(avcodec_alloc_context3(codec));
    FramePtr frame(av_frame_alloc());
    if (!context || !frame) throw TapDecoderError::allocFailed;
    if (avcodec_parameters_to_context(context.get(), stream->codecpar) < 0) throw TapDecoderError::openFailed;
    // The decoder then reads packet timestamps in the stream's own time base.
    context->pkt_timebase = stream->time_base;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) throw TapDecoderError::openFailed;
    std::lock_guard guard(stateLock_);
    codecContext_ = std::move(context);
    frame_ = std::move(frame);
}

std::vector<AudioTapChunk> AudioTapDecoder::decode(const AVPacket* packet)
{
    std::lock_guard guard(stateLock_);
    std::vector<AudioTapChunk> out;
    // A refused packet yields nothing, and the frames already queued inside the codec stay there.
    if (!codecContext_ || !packet || avcodec_send_packet(codecContext_.get(), packet) < 0) return out;
    receiveFramesLocked(out);
    return out;
}

std::vector<AudioTapChunk> AudioTapDecoder::drain()
{
    std::lock_guard guard(stateLock_);
    std::vector<AudioTapChunk> out;
    if (!codecContext_) return out;
    // A null packet puts the codec into draining. The forced emit then returns the pending tail,
    // however short.
    if (avcodec_send_packet(codecContext_.get(), nullptr) >= 0) receiveFramesLocked(out);
    if (auto last = emitPendingLocked(true)) out.push_back(std::move(*last));
    return out;
}

void AudioTapDecoder::close()
{
    std::lock_guard guard(stateLock_);
    codecContext_.reset();
    swrContext_.reset();
    frame_.reset();
    pending_.clear();
    anchorPTS_.reset();
    samplesSinceAnchor_ = 0;
}

void AudioTapDecoder::receiveFramesLocked(std::vector<AudioTapChunk>& out)
{
    while (avcodec_receive_frame(codecContext_.get(), frame_.get()) >= 0) {
        handleFrameLocked(*frame_);
        av_frame_unref(frame_.get());
        // A chunk takes all of pending_, so it can be longer than chunkSamples.
        if (pending_.size() >= chunkSamples)
            if (auto chunk = emitPendingLocked(false)) out.push_back(std::move(*chunk));
    }
}

bool AudioTapDecoder::ensureResamplerLocked(const AVFrame& frame)
{
    // The resampler is built from the first frame's format only and is never rebuilt.
    if (swrContext_) return true;
    AVChannelLayout layout{};
    // A frame that reports no channels is treated as stereo.
    if (frame.ch_layout.nb_channels > 0)
        av_channel_layout_copy(&layout, &frame.ch_layout);
    else
        layout = AV_CHANNEL_LAYOUT_STEREO;
    swrContext_ = AudioTapResampler::make(layout, AVSampleFormat(frame.format), frame.sample_rate);
    av_channel_layout_uninit(&layout);
    return swrContext_ != nullptr;
}

void AudioTapDecoder::anchorLocked(const AVFrame& frame)
{
    const bool timed = frame.pts != AV_NOPTS_VALUE && timeBase_.den > 0;
    std::optional<double> newAnchor;
    if (timed) {
        const double t = double(frame.pts) * av_q2d(timeBase_);
        // Example: with the anchor at 10.0 and 9600 samples counted, the running time is 10.2. A
        // frame stamped 10.5 differs by 0.3, which is more than 0.25, so the anchor moves to 10.5
        // and pending_ is dropped. Only the first untimed frame anchors, at 0.
        const double running = anchorPTS_.value_or(0) + double(samplesSinceAnchor_) / outputRate;
        if (!anchorPTS_ || std::fabs(t - running) > reanchorThreshold) newAnchor = t;
    } else if (!anchorPTS_) {
        newAnchor = 0.0;
    }
    if (!newAnchor) return;
    pending_.clear();
    anchorPTS_ = newAnchor;
    samplesSinceAnchor_ = 0;
}

void AudioTapDecoder::handleFrameLocked(const AVFrame& frame)
{
    if (frame.nb_samples <= 0) return;
    if (!ensureResamplerLocked(frame)) return;
    anchorLocked(frame);
    // After a re-anchor, pending_ is empty, so the next chunk starts at the new anchor.
    if (pending_.empty()) pendingStartPTS_ = *anchorPTS_ + double(samplesSinceAnchor_) / outputRate;
    samplesSinceAnchor_ +=
        AudioTapResampler::convertInto(swrContext_.get(), frame.extended_data, frame.nb_samples, pending_);
}

std::optional<AudioTapChunk> AudioTapDecoder::emitPendingLocked(bool force)
{
    if (pending_.empty() || (pending_.size() < chunkSamples && !force)) return std::nullopt;
    AudioTapChunk chunk{std::move(pending_), pendingStartPTS_};
    // The following chunk starts right after this one: 4800 samples advance it by 0.1 s.
    pendingStartPTS_ += double(chunk.buffer.size()) / outputRate;
    pending_.clear();
    return chunk;
}

} // namespace brisen
