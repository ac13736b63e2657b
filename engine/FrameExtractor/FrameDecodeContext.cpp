/*
 * Opens a private demuxer and decoder, then decodes one still per call. open runs openDemuxer,
 * chooseVideoStream and openDecoder in that order, because each step needs the state left by the
 * one before. Any exception closes everything again. decodeFrame flushes the decoder, seeks,
 * converts the time to stream ticks, and alternates feedNextPacket and receive until a frame
 * qualifies. convert then tries the Dolby Vision path, the HDR tone mapper and the plain scaler in
 * turn.
 */
#include "engine/FrameExtractor/FrameDecodeContext.h"

#include "engine/Diagnostics/EngineLog.h"
#include "engine/FrameExtractor/DolbyVisionStillConverter.h"
#include "engine/FrameExtractor/FrameDecodeError.h"
#include "engine/FrameExtractor/HDRToneMapper.h"
#include "engine/FrameExtractor/StillImage.h"
#include "engine/IO/HTTP/AVIOReader.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace brisen {

namespace {

using Kind = FrameDecodeError::Kind;

// Never a hardware surface: the first software format offered, else plain 4:2:0.
AVPixelFormat softwareFormat(AVCodecContext*, const AVPixelFormat* offered)
{
    // A null list yields no format.
    if (!offered) return AV_PIX_FMT_NONE;
    for (const AVPixelFormat* f = offered; *f != AV_PIX_FMT_NONE; ++f) {
        const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(*f);
        // Returns the first entry without the hardware-acceleration flag.
        if (descriptor && !(descriptor->flags & AV_PIX_FMT_FLAG_HWACCEL)) return *f;
    }
    // Reached when every offered format is a hardware one.
    return AV_PIX_FMT_YUV420P;
}

int decoderThreads()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the cores this process may run on, and assumes 1 if the query fails.
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    // One thread on a single core, otherwise two, whatever the core count.
    return cores < 2 ? 1 : 2;
}

// Rounds halves away from zero; none when the result does not fit a picture dimension.
std::optional<int> roundedDimension(double value)
{
    const double r = std::round(value);
    // Rejects non-finite values and results of 2^24 or more. Small values are lifted to 1, so 0.4
    // gives 1 and 270.5 gives 271.
    if (!std::isfinite(r) || r >= (1 << 24)) return std::nullopt;
    return std::max(1, static_cast<int>(r));
}

// Lifts an HTTP reader's read deadline on every way out of a decode.
class ReadDeadlineScope {
public:
    ReadDeadlineScope(AVIOReader* reader, double seconds)
        : reader_(reader)
    {
        // A null reader means the provider is not an HTTP reader, so no deadline is set.
        if (!reader_) return;
        const auto span = std::chrono::duration<double>(seconds);
        // The deadline is converted into the reader's own clock duration.
        reader_->setReadDeadline(AVIOReader::Clock::now() +
                                 std::chrono::duration_cast<AVIOReader::Clock::duration>(span));
    }
    ~ReadDeadlineScope()
    {
        // Runs on every return from decodeFrame, so a later read is not cut short by an old
        // deadline.
        if (reader_) reader_->setReadDeadline(std::nullopt);
    }
    ReadDeadlineScope(const ReadDeadlineScope&) = delete;
    ReadDeadlineScope& operator=(const ReadDeadlineScope&) = delete;

private:
    AVIOReader* reader_;
};

} // namespace

// URL source: reader_ stays empty, so openDemuxer opens by URL with these headers.
FrameDecodeContext::FrameDecodeContext(std::string url, HeaderMap httpHeaders, Demuxer::NetworkSettings network,
                                       Timings timings)
    : url_(std::move(url))
    , httpHeaders_(std::move(httpHeaders))
    , network_(std::move(network))
    , timings_(timings)
{
}

// Byte source: url_ only carries the fixed custom name.
FrameDecodeContext::FrameDecodeContext(std::shared_ptr<IOReader> reader, std::optional<std::string> formatHint,
                                       Timings timings)
    : url_(kCustomSourceURL)
    , reader_(std::move(reader))
    , formatHint_(std::move(formatHint))
    , timings_(timings)
{
}

FrameDecodeContext::~FrameDecodeContext()
{
    close();
    // The byte source is closed after close() has released the demuxer that reads from it.
    if (reader_) reader_->close();
}

int64_t FrameDecodeContext::bytesFetched() const
{
    // Reports 0 when the context is closed.
    if (!demuxer_) return 0;
    const auto provider = demuxer_->avioProvider();
    return provider ? provider->cumulativeBytesFetched() : 0;
}

// ---- open -----------------------------------------------------------------------------------

void FrameDecodeContext::open()
{
    // A second call on an open context does nothing.
    if (isOpen_) return;
    try {
        openDemuxer();
        chooseVideoStream();
        openDecoder();
    } catch (...) {
        // Tears down whatever was partly opened, then rethrows the original exception unchanged.
        close();
        throw;
    }
    // Set only after all three steps succeed.
    isOpen_ = true;
}

void FrameDecodeContext::openDemuxer()
{
    // A fresh demuxer for each open, configured before it opens anything.
    demuxer_ = std::make_unique<Demuxer>();
    demuxer_->setNetworkSettings(network_);
    demuxer_->setOpenProfile(DemuxerOpenProfile::stillExtraction());
    // Set before open, so it applies to this open.
    if (timelineStart_) demuxer_->setTimelineStart(*timelineStart_);
    // Only the byte-source path passes the format hint.
    if (reader_)
        demuxer_->open(reader_, formatHint_, DemuxerOpenProfile::stillExtraction());
    else
        demuxer_->open(url_, httpHeaders_);
}

void FrameDecodeContext::chooseVideoStream()
{
    AVFormatContext* format = demuxer_->formatContext();
    // Index -1 when there is no format context or no video stream.
    const int index = format ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
    AVStream* stream = index >= 0 ? demuxer_->stream(index) : nullptr;
    if (!stream) throw FrameDecodeError(Kind::noVideoStream);
    videoStreamIndex_ = index;
    timeBase_ = stream->time_base;
    // Other streams are dropped at the demuxer. feedNextPacket still skips any packet from another
    // stream.
    demuxer_->discardAllStreamsExcept({index});
    const AVCodecParameters* parameters = stream->codecpar;
    if (!parameters) throw FrameDecodeError(Kind::noCodecParameters);
    // Only a positive ratio replaces streamSAR_.
    if (parameters->sample_aspect_ratio.num > 0 && parameters->sample_aspect_ratio.den > 0)
        streamSAR_ = parameters->sample_aspect_ratio;
    // PQ or HLG transfer characteristics mark the source for tone mapping in convert.
    isHDR_ = parameters->color_trc == AVCOL_TRC_SMPTE2084 || parameters->color_trc == AVCOL_TRC_ARIB_STD_B67;
    // Read from the stream's configuration side data (see isDVNoBaseLayer).
    isDolbyVisionNoBaseLayer_ = isDVNoBaseLayer(*stream);
}

void FrameDecodeContext::openDecoder()
{
    // Relies on chooseVideoStream having set videoStreamIndex_.
    const AVCodecParameters* parameters = demuxer_->stream(videoStreamIndex_)->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    if (!decoder) throw FrameDecodeError(Kind::unsupportedCodec);
    codec_.reset(avcodec_alloc_context3(decoder));
    if (!codec_) throw FrameDecodeError(Kind::allocationFailed);
    if (avcodec_parameters_to_context(codec_.get(), parameters) < 0) throw FrameDecodeError(Kind::noCodecParameters);
    // The callback keeps the decoder on software pixel formats.
    codec_->get_format = softwareFormat;
    codec_->thread_count = decoderThreads();
    codec_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    codec_->skip_loop_filter = AVDISCARD_ALL;
    codec_->flags2 |= AV_CODEC_FLAG2_FAST;
    AVDictionary* options = nullptr;
    // The options dictionary is freed whether or not the open succeeds.
    av_dict_set(&options, "hwaccel", "none", 0);
    const int opened = avcodec_open2(codec_.get(), decoder, &options);
    av_dict_free(&options);
    if (opened < 0) throw FrameDecodeError(Kind::decoderOpenFailed);
    EngineLog::emit("[FrameDecode] Opened " + std::to_string(parameters->width) + "x" +
                        std::to_string(parameters->height) + " codec=" + decoder->name +
                        " threads=" + std::to_string(codec_->thread_count),
                    EngineLog::Category::swPlayback);
}

void FrameDecodeContext::close()
{
    // Decoder and scaler go first. The demuxer is closed before it is destroyed.
    codec_.reset();
    sws_.reset();
    if (demuxer_) demuxer_->close();
    demuxer_.reset();
    // Resets what chooseVideoStream derived, so the accessors report a closed context.
    videoStreamIndex_ = -1;
    isHDR_ = false;
    isDolbyVisionNoBaseLayer_ = false;
    isOpen_ = false;
}

// ---- decode ---------------------------------------------------------------------------------

QImage FrameDecodeContext::decodeFrame(double seconds, FrameMode mode, int targetWidth, std::optional<QSizeF> maxSize,
                                       const CancelCheck& isCancelled)
{
    // A closed context yields a null image.
    if (!isOpen_ || !codec_ || !demuxer_) return {};
    const auto provider = demuxer_->avioProvider();
    // The deadline applies only when the demuxer's provider is an AVIOReader. The cast gives null
    // otherwise.
    ReadDeadlineScope deadline(dynamic_cast<AVIOReader*>(provider.get()), timings_.readDeadlineSeconds);

    // Drops frames buffered from the previous decode, so they cannot be taken for this time.
    avcodec_flush_buffers(codec_.get());
    codec_->skip_frame = AVDISCARD_DEFAULT;
    demuxer_->seek(seconds);
    if (timeBase_.num <= 0) return {};
    // Target in stream ticks. For example, 12.5 s at a time base of 1/90000 gives 1,125,000.
    const double target = std::floor(seconds * timeBase_.den / timeBase_.num);
    // Guards the int64 cast against non-finite or out-of-range values.
    if (!std::isfinite(target) || std::fabs(target) >= 9.2e18) return {};

    FramePtr frame = decodeUntilSuitable(static_cast<int64_t>(target), mode, isCancelled);
    if (!frame || isCancelled()) return {};
    // A thumbnail uses the caller's width. A snapshot fits the frame into maxSize.
    const int width = mode == FrameMode::snapshot ? clampedWidth(frame->width, frame->height, maxSize) : targetWidth;
    return convert(frame.get(), width);
}

FramePtr FrameDecodeContext::decodeUntilSuitable(int64_t target, FrameMode mode, const CancelCheck& isCancelled)
{
    // One frame buffer is reused, and receive unreferences early frames before the next call.
    FramePtr frame(av_frame_alloc());
    if (!frame || isCancelled()) return nullptr;
    bool draining = false;
    Step next = Step::read;
    // No packet limit: a decode ends with a frame, the end of the data, a read error (an HTTP
    // read deadline among them) or cancellation, which is polled after every step.
    for (;;) {
        // A small state machine: read feeds a packet, and receive pulls a frame.
        next = next == Step::read ? feedNextPacket(draining) : receive(frame.get(), target, mode, draining);
        if (next == Step::take) return frame;
        if (next == Step::fail || isCancelled()) return nullptr;
    }
}

FrameDecodeContext::Step FrameDecodeContext::feedNextPacket(bool& draining)
{
    DemuxerPacket packet;
    try {
        // Read errors, including an expired HTTP deadline, end the decode.
        packet = demuxer_->readPacket();
    } catch (const std::exception&) {
        return Step::fail;
    }
    // No packet means end of data. A null packet puts the decoder into draining, so its buffered
    // frames come out.
    if (!packet) {
        avcodec_send_packet(codec_.get(), nullptr);
        draining = true;
        return Step::receive;
    }
    // Packets of other streams are skipped.
    if (packet->stream_index != videoStreamIndex_) return Step::read;
    // A packet the decoder rejects is skipped, and reading continues.
    return avcodec_send_packet(codec_.get(), packet.get()) >= 0 ? Step::receive : Step::read;
}

FrameDecodeContext::Step FrameDecodeContext::receive(AVFrame* frame, int64_t target, FrameMode mode, bool draining)
{
    const int got = avcodec_receive_frame(codec_.get(), frame);
    // The decoder is fully drained, so no suitable frame will come.
    if (got == AVERROR_EOF) return Step::fail;
    // Before draining, an error such as needing more input means read again. While draining, it
    // ends the decode.
    if (got < 0) return draining ? Step::fail : Step::read;
    // Only snapshots skip frames before the target. A frame without a timestamp is accepted as it
    // is.
    const bool early = mode == FrameMode::snapshot && frame->pts != AV_NOPTS_VALUE && frame->pts < target;
    if (!early) return Step::take;
    av_frame_unref(frame);
    // The decoder may hold more frames, so receive again before reading.
    return Step::receive;
}

// ---- conversion -----------------------------------------------------------------------------

QImage FrameDecodeContext::convert(AVFrame* frame, int width)
{
    // A null result from the Dolby Vision converter falls through to the next path.
    if (isDolbyVisionNoBaseLayer_) {
        QImage image = DolbyVisionStillConverter::makeImage(*frame, width, dolbyVisionAspect(*frame));
        if (!image.isNull()) return image;
    }
    // The tone mapper is tried only for a positive width. A null frame or image falls through to
    // the plain conversion.
    if (isHDR_ && width > 0) {
        if (FramePtr mapped = HDRToneMapper::toneMap(frame, width, timeBase_)) {
            QImage image = StillImage::fromRows(mapped->width, mapped->height, mapped->data[0], mapped->linesize[0]);
            if (!image.isNull()) return image;
        }
    }
    return convertPlain(*frame, width);
}

AVRational FrameDecodeContext::dolbyVisionAspect(const AVFrame& frame) const
{
    // The stream's ratio wins when it is not 1:1. Otherwise the frame's positive ratio is used,
    // else square pixels.
    if (streamSAR_.num >= 2 || streamSAR_.den >= 2) return streamSAR_;
    if (frame.sample_aspect_ratio.num > 0 && frame.sample_aspect_ratio.den > 0) return frame.sample_aspect_ratio;
    return AVRational{1, 1};
}

QImage FrameDecodeContext::convertPlain(const AVFrame& frame, int targetWidth)
{
    if (targetWidth <= 0 || frame.width <= 0 || frame.height <= 0) return {};
    int sarNum = 1;
    int sarDen = 1;
    // Same priority as dolbyVisionAspect, with a non-positive stream denominator treated as 1.
    if (streamSAR_.num >= 2) {
        sarNum = streamSAR_.num;
        sarDen = streamSAR_.den > 0 ? streamSAR_.den : 1;
    } else if (streamSAR_.den >= 2) {
        sarDen = streamSAR_.den;
    } else if (frame.sample_aspect_ratio.num > 0 && frame.sample_aspect_ratio.den > 0) {
        sarNum = frame.sample_aspect_ratio.num;
        sarDen = frame.sample_aspect_ratio.den;
    }
    // Never upscales.
    const int width = std::min(targetWidth, frame.width);
    // For example, a 720×576 frame at SAR 16:15 and width 720 gives 576 * 720 * 15 / (720 * 16) =
    // 540.
    const auto height = roundedDimension(static_cast<double>(frame.height) * width * sarDen /
                                         (static_cast<double>(frame.width) * sarNum));
    if (!height) return {};

    // The cached context is handed in and the returned one is kept, so an unchanged geometry
    // reuses the scaler.
    SwsContext* cached =
        sws_getCachedContext(sws_.release(), frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), width,
                             *height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    sws_.reset(cached);
    if (!sws_) return {};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(*height));
    std::uint8_t* planes[4] = {bytes.data(), nullptr, nullptr, nullptr};
    // Packed RGBA in a single plane, four bytes per pixel with no row padding.
    const int strides[4] = {width * 4, 0, 0, 0};
    // Scales the whole frame, rows 0 to frame.height.
    if (sws_scale(sws_.get(), frame.data, frame.linesize, 0, frame.height, planes, strides) <= 0) return {};
    return StillImage::fromPackedRGBX(width, *height, std::move(bytes));
}

int FrameDecodeContext::clampedWidth(int frameWidth, int frameHeight, std::optional<QSizeF> maxSize)
{
    // A missing or non-positive bound, or an empty frame, keeps the frame width.
    if (!maxSize || !(maxSize->width() > 0) || !(maxSize->height() > 0) || frameWidth <= 0 || frameHeight <= 0)
        return frameWidth;
    // The 1.0 caps the scale. For example, 3840×2160 into 1280×720 gives 1/3, so the width is
    // 1280.
    const double scale = std::min({maxSize->width() / frameWidth, maxSize->height() / frameHeight, 1.0});
    return roundedDimension(scale * frameWidth).value_or(frameWidth);
}

// ---- Dolby Vision configuration -------------------------------------------------------------

bool FrameDecodeContext::isDVNoBaseLayer(const uint8_t* record, std::size_t size)
{
    // The record needs at least 8 bytes. The profile is read from byte 2 and the compatibility id
    // from byte 7.
    if (!record || size < 8) return false;
    const int profile = record[2];
    const int compatibility = record[7];
    return profile == 5 || (profile == 10 && compatibility == 0);
}

bool FrameDecodeContext::isDVNoBaseLayer(const AVStream& stream)
{
    // The first configuration side data of at least 8 bytes decides.
    for (int i = 0; i < stream.nb_side_data; ++i) {
        const AVPacketSideData& side = stream.side_data[i];
        if (side.type == AV_PKT_DATA_DOVI_CONF && side.data && side.size >= 8)
            return isDVNoBaseLayer(side.data, side.size);
    }
    // A stream without that side data counts as having a base layer.
    return false;
}

} // namespace brisen
