// The bridge's data path: source packets → decoder → resampler → FIFO → encoder → packets.
#include "engine/Audio/AudioBridge.h"

#include "engine/Audio/AudioBridgeState.h"
#include "engine/Diagnostics/EngineLog.h"

#include <algorithm>
#include <string>

namespace brisen {

namespace {

using Error = AudioBridge::AudioBridgeError;
using Kind = AudioBridge::AudioBridgeError::Kind;

// Samples per encoder frame when the encoder does not fix one.
constexpr int kDefaultFrameSize = 4096;

bool isDroppablePacketError(int rc) { return rc == AVERROR(EINVAL) || rc == AVERROR_INVALIDDATA; }

// One frame of `samples` samples in the encoder's input shape, its buffers allocated.
AudioFramePtr makeEncoderFrame(const AVCodecContext& encoder, AVSampleFormat format, int samples)
{
    AudioFramePtr frame(av_frame_alloc());
    if (!frame) return nullptr;
    frame->format = format;
    frame->nb_samples = samples;
    frame->sample_rate = encoder.sample_rate;
    if (av_channel_layout_copy(&frame->ch_layout, &encoder.ch_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    return frame;
}

} // namespace

std::vector<DemuxerPacket> AudioBridge::feed(const AVPacket* packet)
{
    std::lock_guard guard(opLock_);
    State& s = *state_;
    // An empty packet would put the decoder into its end-of-stream drain: it carries nothing.
    if (!s.isOpen() || !packet || packet->size <= 0 || !packet->data) return {};
    s.feedingPacketPTS = packet->pts;
    int rc = avcodec_send_packet(s.decoder.get(), packet);
    if (rc == AVERROR(EAGAIN)) {
        receiveDecodedFrames(s, true);
        rc = avcodec_send_packet(s.decoder.get(), packet);
    }
    if (rc < 0 && !isDroppablePacketError(rc)) throw AudioBridgeError(Kind::sendPacketFailed, rc);
    if (rc >= 0) receiveDecodedFrames(s, true);
    // A throw below drops the packets gathered so far; each frees (and counts) itself.
    std::vector<DemuxerPacket> results;
    drainFIFOIntoEncoder(s, true, results);
    return results;
}

std::vector<DemuxerPacket> AudioBridge::flush()
{
    std::lock_guard guard(opLock_);
    State& s = *state_;
    std::vector<DemuxerPacket> results;
    if (s.drainedAtEOF || !s.isOpen()) return results;
    s.drainedAtEOF = true;
    if (avcodec_send_packet(s.decoder.get(), nullptr) >= 0) receiveDecodedFrames(s, false);
    try {
        drainFIFOIntoEncoder(s, false, results);
    } catch (const AudioBridgeError&) {
        // What was encoded before the failure is still good output.
    }
    if (avcodec_send_frame(s.encoder.get(), nullptr) >= 0) receiveEncodedPackets(s, results);
    if (!results.empty())
        logBridge("[AudioBridge] EOF flush emitted " + std::to_string(results.size()) + " tail packet(s)");
    return results;
}

void AudioBridge::receiveDecodedFrames(State& s, bool allowRebase)
{
    AVFrame* frame = s.workFrame.get();
    while (avcodec_receive_frame(s.decoder.get(), frame) >= 0) {
        convertDecodedFrame(s, *frame, allowRebase);
        av_frame_unref(frame);
    }
}

void AudioBridge::convertDecodedFrame(State& s, AVFrame& frame, bool allowRebase)
{
    if (s.rebaseFromNextSourcePTS) {
        // Until a timed packet places the run, decoded samples have no place on the output
        // timeline: encoded on the old one (0, or where the previous run ended), they would
        // come out ahead of the rebased audio that follows them.
        if (!allowRebase || s.feedingPacketPTS == AV_NOPTS_VALUE) return;
        s.nextEncoderPTS = av_rescale_q(s.feedingPacketPTS, s.srcTimeBase, s.encoderTimeBase);
        s.rebaseFromNextSourcePTS = false;
    }
    if (frame.nb_samples <= 0 || !frame.extended_data || !frame.extended_data[0]) return;
    const AVCodecContext& enc = *s.encoder;
    const auto adapt = s.resampler.adaptTo(frame);
    const bool differsFromEncoder =
        frame.sample_rate != enc.sample_rate || av_channel_layout_compare(&frame.ch_layout, &enc.ch_layout) != 0;
    if (adapt == AudioResampler::Adapt::reconfigured && mode_ == AudioBridgeMode::lossless && differsFromEncoder)
        logBridge("[AudioBridge] WARNING: lossless not bit-perfect - decoded " + std::to_string(frame.sample_rate) +
                  "Hz/" + std::to_string(frame.ch_layout.nb_channels) + "ch differs from encoder " +
                  std::to_string(enc.sample_rate) + "Hz/" + std::to_string(enc.ch_layout.nb_channels) +
                  "ch; swr will resample/downmix (source codecpar under-described the stream, e.g. the probe reported "
                  "the core rate/layout).");
    // A frame whose shape the resampler could not take is dropped: converting it with the old
    // input settings would read planes or samples it does not have.
    s.resampler.convertInto(frame, s.fifo.get());
}

void AudioBridge::drainFIFOIntoEncoder(State& s, bool requireFull, std::vector<DemuxerPacket>& results)
{
    AVCodecContext& enc = *s.encoder;
    const int frameSize = enc.frame_size > 0 ? enc.frame_size : kDefaultFrameSize;
    for (;;) {
        const int queued = av_audio_fifo_size(s.fifo.get());
        const int n = std::min(queued, frameSize);
        if (n <= 0 || (n < frameSize && requireFull)) return;
        AudioFramePtr frame = makeEncoderFrame(enc, s.pcm.sampleFormat, n);
        if (!frame) return;
        const int read = av_audio_fifo_read(s.fifo.get(), reinterpret_cast<void**>(frame->extended_data), n);
        if (read <= 0) return;
        frame->nb_samples = read;
        frame->pts = s.nextEncoderPTS;
        s.advanceTimeline(read);
        if (const int rc = avcodec_send_frame(&enc, frame.get()); rc < 0)
            throw AudioBridgeError(Kind::sendFrameFailed, rc);
        receiveEncodedPackets(s, results);
    }
}

void AudioBridge::receiveEncodedPackets(State& s, std::vector<DemuxerPacket>& results)
{
    for (;;) {
        DemuxerPacket packet = allocateDemuxerPacket();
        if (!packet || avcodec_receive_packet(s.encoder.get(), packet.get()) < 0) return;
        results.push_back(std::move(packet));
    }
}

} // namespace brisen
