/*
 * Builds, resets and tears down the bridge's FFmpeg objects. The constructor opens the source
 * decoder, then the encoder (FLAC or E-AC-3 by mode, with rate and channel count chosen from the
 * source), then a resampler from the decoder's output shape to the encoder's input, then the
 * sample FIFO and a reusable work frame. That order is needed because each step reads what an
 * earlier one set in State. Failures become AudioBridgeError, whose text comes from describe().
 * The lifecycle calls take opLock_ and act on the same State: close() and the destructor release
 * every owner, startSegment() resets the data path for a new run, and noteTimelineJump() moves the
 * output timeline forward in samples.
 */
#include "engine/Audio/AudioBridge.h"

#include "engine/Audio/AudioBridgeState.h"
#include "engine/Diagnostics/EngineLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace brisen {

namespace {

using Error = AudioBridge::AudioBridgeError;
using Kind = AudioBridge::AudioBridgeError::Kind;

// Used when the source rate is missing from the encoder's list of supported rates.
constexpr int kFallbackEncoderRate = 48000;

const AVCodec* findBridgeEncoder(AudioBridgeMode mode)
{
    // Lossless maps to FLAC; every other mode maps to E-AC-3.
    return avcodec_find_encoder(mode == AudioBridgeMode::lossless ? AV_CODEC_ID_FLAC : AV_CODEC_ID_EAC3);
}

// Whether the encoder takes `rate` (an encoder without a list takes any).
bool encoderTakesRate(const AVCodec* codec, int rate)
{
    // A null list means the encoder accepts any rate.
    if (!codec->supported_samplerates) return true;
    // The list ends at a zero entry.
    for (const int* r = codec->supported_samplerates; *r != 0; ++r)
        if (*r == rate) return true;
    return false;
}

// chooseEncoderChannels takes the minimum with this cap, so an 8-channel source becomes 6 channels
// in surroundCompat mode.
int maxEncoderChannels(AudioBridgeMode mode) { return mode == AudioBridgeMode::lossless ? 8 : 6; }

// Rejects unknown counts (0 or negative) and any count above 8.
bool isPlausibleChannelCount(int channels) { return channels >= 1 && channels <= 8; }

// The decoder for the source stream, opened. Throws on every failure; the context frees itself.
AudioCodecContextPtr openDecoder(const AVCodecParameters& source)
{
    const AVCodec* codec = avcodec_find_decoder(source.codec_id);
    // Per the header, the code of decoderNotFound carries the codec id rather than an FFmpeg
    // return value.
    if (!codec) throw Error(Kind::decoderNotFound, static_cast<uint32_t>(source.codec_id));
    AudioCodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder) throw Error(Kind::decoderAllocFailed);
    if (const int rc = avcodec_parameters_to_context(decoder.get(), &source); rc < 0)
        throw Error(Kind::decoderParametersFailed, rc);
    if (const int rc = avcodec_open2(decoder.get(), codec, nullptr); rc < 0) throw Error(Kind::decoderOpenFailed, rc);
    return decoder;
}

// The defaults are what chooseChannels returns when neither count is plausible.
struct ChannelChoice {
    int channels = 2;
    const char* source = "fallback (stereo)";
};

// The container wins when plausible. For example, container 0 and decoder 6 give {6, "decoder"},
// and 0 and 0 give the stereo fallback.
ChannelChoice chooseChannels(int container, int decoder)
{
    if (isPlausibleChannelCount(container)) return {container, "container"};
    if (isPlausibleChannelCount(decoder)) return {decoder, "decoder"};
    return {};
}

std::shared_ptr<const AVCodecParameters> parametersOf(const AVCodecContext& encoder)
{
    // The deleter frees the parameters only when the last holder drops them, so a caller's copy
    // outlives a rebuild or close().
    std::shared_ptr<AVCodecParameters> parameters(avcodec_parameters_alloc(), CodecParametersFree());
    if (!parameters) throw Error(Kind::codecparAllocFailed);
    // A copy failure is reported as encoderOpenFailed.
    if (const int rc = avcodec_parameters_from_context(parameters.get(), &encoder); rc < 0)
        throw Error(Kind::encoderOpenFailed, rc);
    return parameters;
}

// The encoder in the bridge's fixed configuration; no option dictionary.
int configureAndOpenEncoder(AVCodecContext& encoder, const AVCodec* codec, int rate, const AVChannelLayout& layout,
                            int64_t bitRate, const AudioBridgePcmFormat& pcm)
{
    // A time base of 1/rate makes one tick equal one sample: at 48000 Hz, a 1024-sample frame
    // advances pts by 1024.
    encoder.sample_rate = rate;
    encoder.sample_fmt = pcm.sampleFormat;
    encoder.bits_per_raw_sample = pcm.bitsPerRawSample;
    encoder.bit_rate = bitRate;
    encoder.time_base = AVRational{1, rate};
    // Returns FFmpeg's code instead of throwing, because the constructor throws on failure but the
    // rebuild after EOF only logs.
    if (const int rc = av_channel_layout_copy(&encoder.ch_layout, &layout); rc < 0) return rc;
    return avcodec_open2(&encoder, codec, nullptr);
}

} // namespace

// MARK: - Errors

std::string AudioBridge::AudioBridgeError::describe(Kind kind, int64_t code)
{
    // Every kind gets the same decimal code; the kinds whose text has no placeholder ignore it.
    const std::string c = std::to_string(code);
    switch (kind) {
    case Kind::decoderNotFound: return "AudioBridge: no FFmpeg decoder for source codec id " + c;
    case Kind::decoderParametersFailed: return "AudioBridge: avcodec_parameters_to_context returned " + c;
    case Kind::decoderOpenFailed: return "AudioBridge: source decoder open failed (" + c + ")";
    case Kind::encoderOpenFailed: return "AudioBridge: encoder open failed (" + c + ")";
    case Kind::resamplerAllocFailed: return "AudioBridge: swr_alloc_set_opts2 returned " + c;
    case Kind::resamplerInitFailed: return "AudioBridge: swr_init returned " + c;
    case Kind::sendPacketFailed: return "AudioBridge: avcodec_send_packet (decoder) returned " + c;
    case Kind::sendFrameFailed: return "AudioBridge: avcodec_send_frame (encoder) returned " + c;
    case Kind::decoderAllocFailed: return "AudioBridge: avcodec_alloc_context3 (decoder) failed";
    case Kind::encoderNotFound:
        return "AudioBridge: bridge encoder not registered (FFmpeg build missing --enable-encoder=flac / "
               "--enable-encoder=eac3?)";
    case Kind::encoderAllocFailed: return "AudioBridge: avcodec_alloc_context3 (encoder) failed";
    case Kind::codecparAllocFailed: return "AudioBridge: avcodec_parameters_alloc failed";
    }
    // Reached only for a value outside the enum's listed kinds.
    return "AudioBridge: unknown error";
}

AudioBridge::AudioBridgeError::AudioBridgeError(Kind kind, int64_t code)
    : std::runtime_error(describe(kind, code))
    , kind_(kind)
    , code_(code)
{
}

// MARK: - Construction

namespace {

// The encoder's channel count: the container's when plausible, else the decoder's, else
// stereo (logged), capped by what the mode's encoder carries.
int chooseEncoderChannels(const AVCodecParameters& source, const AVCodecContext& decoder, AudioBridgeMode mode,
                          int rate)
{
    const int container = source.ch_layout.nb_channels;
    const int decoded = decoder.ch_layout.nb_channels;
    const ChannelChoice choice = chooseChannels(container, decoded);
    const std::string codecName = avcodec_get_name(source.codec_id);
    // Warns only in the case that falls through to chooseChannels' stereo default.
    if (!isPlausibleChannelCount(container) && !isPlausibleChannelCount(decoded))
        logBridge("[AudioBridge] WARNING: source channel layout unresolved at bridge init (container=" +
                  std::to_string(container) + ", decoder=" + std::to_string(decoded) +
                  "); defaulting to stereo. Surround / Atmos sources will be downmixed. Codec: " + codecName +
                  ". Need to peek first packet to fix.");
    const int channels = std::min(choice.channels, maxEncoderChannels(mode));
    const bool lossless = mode == AudioBridgeMode::lossless;
    // The bit rate text mirrors openEncoder's choice, e.g. 6 channels give "768 kbps".
    logBridge("[AudioBridge] init: mode=" + toRaw(mode) + " srcCodec=" + codecName +
              " sampleRate=" + std::to_string(rate) + " sourceChannels=" + std::to_string(choice.channels) +
              " encoderChannels=" + std::to_string(channels) + " bitRate=" +
              (lossless ? std::string("VBR") : std::to_string(channels * 128) + " kbps") + " (source=" + choice.source +
              ", container=" + std::to_string(container) + ", decoder=" + std::to_string(decoded) + ")");
    return channels;
}

} // namespace

AudioBridge::AudioBridge(const AVCodecParameters* srcCodecpar, AVRational srcTimeBase, AudioBridgeMode mode)
    : mode_(mode)
    , state_(std::make_unique<State>())
{
    // Null parameters throw decoderNotFound with code 0.
    if (!srcCodecpar) throw Error(Kind::decoderNotFound, 0);
    State& s = *state_;
    s.srcTimeBase = srcTimeBase;
    // Chosen first because the encoder and the FIFO both take its sample format.
    s.pcm = AudioBridgePcmFormat::choose(srcCodecpar->codec_id, mode);
    // Every member is an owner: a throw from here on releases whatever was made.
    s.decoder = openDecoder(*srcCodecpar);
    openEncoder(s, *srcCodecpar);
    openResampler(s);
    // The FIFO starts with room for one second at the encoder rate and grows on write.
    s.fifo.reset(av_audio_fifo_alloc(s.pcm.sampleFormat, s.encoderChannels(), s.encoder->sample_rate));
    if (!s.fifo) throw Error(Kind::encoderAllocFailed);
    s.workFrame.reset(av_frame_alloc());
    if (!s.workFrame) throw Error(Kind::decoderAllocFailed);
}

void AudioBridge::openEncoder(State& s, const AVCodecParameters& source)
{
    const AVCodec* codec = findBridgeEncoder(mode_);
    if (!codec) throw Error(Kind::encoderNotFound);
    s.encoder.reset(avcodec_alloc_context3(codec));
    if (!s.encoder) throw Error(Kind::encoderAllocFailed);
    // An unknown rate (0 or less) is treated as 48000.
    int rate = source.sample_rate > 0 ? source.sample_rate : 48000;
    // For example, a 96000 Hz source with E-AC-3 is encoded at 48000 Hz, and the resampler
    // converts it.
    if (!encoderTakesRate(codec, rate)) {
        // E-AC-3 carries 32, 44.1 and 48 kHz only: a 96 kHz source is resampled rather than lost.
        logBridge("[AudioBridge] source rate " + std::to_string(rate) + " Hz is not one " + codec->name +
                  " encodes; resampling to " + std::to_string(kFallbackEncoderRate) + " Hz");
        rate = kFallbackEncoderRate;
    }
    const int channels = chooseEncoderChannels(source, *s.decoder, mode_, rate);
    // Lossless leaves the bit rate at 0; otherwise 2 channels give 256000 bit/s.
    const int64_t bitRate = mode_ == AudioBridgeMode::lossless ? 0 : int64_t{channels} * 128000;
    OwnedChannelLayout layout;
    AVChannelLayout defaultLayout{};
    // The encoder always gets FFmpeg's default layout for the count, not the source's own order;
    // the resampler maps between the two.
    av_channel_layout_default(&defaultLayout, channels);
    layout.assign(defaultLayout);
    if (const int rc = configureAndOpenEncoder(*s.encoder, codec, rate, layout.get(), bitRate, s.pcm); rc < 0)
        throw Error(Kind::encoderOpenFailed, rc);
    s.encoderTimeBase = AVRational{1, rate};
    s.encoderCodecpar = parametersOf(*s.encoder);
}

void AudioBridge::openResampler(State& s)
{
    const AVCodecContext& dec = *s.decoder;
    // The decoder may not know its format yet. FLTP is assumed, and adaptTo() reconfigures when
    // real frames differ.
    const AVSampleFormat inFormat = dec.sample_fmt == AV_SAMPLE_FMT_NONE ? AV_SAMPLE_FMT_FLTP : dec.sample_fmt;
    // Falling back to the encoder's rate means no rate conversion is set up until a frame shows
    // otherwise.
    const int inRate = dec.sample_rate > 0 ? dec.sample_rate : s.encoder->sample_rate;
    OwnedChannelLayout inLayout;
    if (dec.ch_layout.nb_channels > 0) {
        inLayout.assign(dec.ch_layout);
    } else {
        AVChannelLayout fallback{};
        av_channel_layout_default(&fallback, s.encoderChannels());
        inLayout.assign(fallback);
    }
    // open() sets this so the error tells an allocation failure from an init failure.
    bool failedAtInit = false;
    const int rc = s.resampler.open({s.pcm.sampleFormat, s.encoder->sample_rate, &s.encoder->ch_layout},
                                    {inFormat, inRate, &inLayout.get()}, failedAtInit);
    if (rc < 0) throw Error(failedAtInit ? Kind::resamplerInitFailed : Kind::resamplerAllocFailed, rc);
}

AudioBridge::~AudioBridge()
{
    // Nobody else can hold the bridge any more; the owners release in any order.
    cleanupLocked();
}

// MARK: - Lifecycle

void AudioBridge::cleanupLocked()
{
    // Each reset below leaves its owner null; startSegment and liveBytes check the owners they use
    // before touching them.
    if (!state_) return;
    State& s = *state_;
    s.decoder.reset();
    s.encoder.reset();
    s.resampler.close();
    s.fifo.reset();
    s.workFrame.reset();
    // Callers that hold an earlier copy keep it; later encoderCodecpar() calls return null.
    s.encoderCodecpar.reset();
}

void AudioBridge::close()
{
    std::lock_guard guard(opLock_);
    cleanupLocked();
}

std::shared_ptr<const AVCodecParameters> AudioBridge::encoderCodecpar() const
{
    std::lock_guard guard(opLock_);
    // The shared_ptr is copied under the lock, so the caller's reference stays valid across a
    // concurrent close().
    return state_->encoderCodecpar;
}

AVRational AudioBridge::encoderTimeBase() const
{
    std::lock_guard guard(opLock_);
    return state_->encoderTimeBase;
}

int64_t AudioBridge::nextEncoderPTS() const
{
    std::lock_guard guard(opLock_);
    return state_->nextEncoderPTS;
}

AudioBridge::LiveBytes AudioBridge::liveBytes() const
{
    std::lock_guard guard(opLock_);
    const State& s = *state_;
    LiveBytes bytes;
    const int64_t channels = s.encoderChannels();
    bytes.fifoSamples = s.fifo ? av_audio_fifo_size(s.fifo.get()) : 0;
    // For example, 1024 samples × 2 channels × 4 bytes = 8192 bytes.
    bytes.fifoBytes = bytes.fifoSamples * channels * s.pcm.bytesPerSample;
    // The resampler's delay is read at the encoder rate, and is 0 once the encoder is released.
    bytes.swrDelaySamples = s.encoder ? s.resampler.delay(s.encoder->sample_rate) : 0;
    bytes.swrBytes = channels * bytes.swrDelaySamples * s.pcm.bytesPerSample;
    return bytes;
}

void AudioBridge::noteTimelineJump(double deltaSeconds)
{
    std::lock_guard guard(opLock_);
    State& s = *state_;
    // The negated test also rejects NaN. A non-positive denominator means no time base was set.
    if (!(deltaSeconds > 0) || !std::isfinite(deltaSeconds) || s.encoderTimeBase.den <= 0) return;
    // For example, a 1/48000 time base and a 0.5 s jump give 24000 samples.
    const double exact = std::round(double(s.encoderTimeBase.den) * deltaSeconds);
    // A jump too large to count in samples cannot come from a real stream; the timeline stops
    // at the largest value rather than wrapping round.
    const auto limit = std::numeric_limits<int64_t>::max();
    const int64_t samples = exact >= double(limit) ? limit : static_cast<int64_t>(exact);
    s.advanceTimeline(samples);
    char delta[32];
    std::snprintf(delta, sizeof delta, "%.3f", deltaSeconds);
    logBridge(std::string("[AudioBridge] live timeline jump: +") + delta + "s (" + std::to_string(samples) +
              " samples) at encoder pts " + std::to_string(s.nextEncoderPTS));
}

void AudioBridge::startSegment()
{
    std::lock_guard guard(opLock_);
    State& s = *state_;
    // flush() sent the encoder its end-of-stream, after which an FFmpeg encoder takes no more
    // frames, so a fresh one is opened.
    if (s.drainedAtEOF) {
        rebuildEncoderAfterEOFDrain(s);
        s.drainedAtEOF = false;
    }
    // Samples queued by the previous run are discarded so they do not land on the rebased
    // timeline.
    if (s.fifo) av_audio_fifo_reset(s.fifo.get());
    if (s.decoder) avcodec_flush_buffers(s.decoder.get());
    s.resampler.clear();
    s.rebaseFromNextSourcePTS = true;
}

void AudioBridge::rebuildEncoderAfterEOFDrain(State& s)
{
    if (!s.encoder) return;
    const AVCodec* codec = findBridgeEncoder(mode_);
    AudioCodecContextPtr fresh(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!fresh) {
        logBridge("[AudioBridge] WARNING: encoder rebuild after EOF drain failed (alloc); subsequent feeds will fail");
        return;
    }
    const AVCodecContext& old = *s.encoder;
    // Reuses the old rate, layout and bit rate so the stream the muxer declared still matches.
    const int rc = configureAndOpenEncoder(*fresh, codec, old.sample_rate, old.ch_layout, old.bit_rate, s.pcm);
    // On failure the drained encoder stays in place, so later sends to it fail.
    if (rc < 0) {
        logBridge("[AudioBridge] WARNING: encoder rebuild after EOF drain failed (open); subsequent feeds will fail");
        return;
    }
    // The move assignment frees the drained context.
    s.encoder = std::move(fresh);
    // Skipped after close(), so the parameters stay null.
    if (s.encoderCodecpar) {
        try {
            s.encoderCodecpar = parametersOf(*s.encoder);
        } catch (const AudioBridgeError&) {
            // The previous parameters describe the same stream; keep them.
        }
    }
    logBridge("[AudioBridge] encoder rebuilt after EOF drain (producer restart into a finished session)");
}

} // namespace brisen
