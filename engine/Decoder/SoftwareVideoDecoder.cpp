/*
 * Decodes packets with FFmpeg and turns each picture into a pooled VideoFrame. open() records the
 * stream's time base and pixel aspect, builds the codec context in openCodec (thread count,
 * optional VAAPI device, optional low-delay mode), and chooses 10-bit output. For each picture
 * decode() receives, downloadIfHardware copies VAAPI surfaces to memory and deliverDecoded routes
 * interlaced pictures through the deinterlacer. emit then applies the skip point, converts with
 * libswscale, extracts HDR10+ side data and calls the frame callback. lock_ guards codec state
 * throughout, while skipLock_ guards only the skip point.
 */
#include "engine/Decoder/SoftwareVideoDecoder.h"

#include "engine/Diagnostics/EngineLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/hdr_dynamic_metadata.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
}

#include <sched.h>

#include <cstring>
#include <thread>

namespace brisen {

namespace {

// Counts the CPUs in this process's affinity mask, so a process pinned to 4 of 16 cores gets 4
// threads. Otherwise it falls back to hardware_concurrency, and the result is at least 1 either
// way.
int activeProcessorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// True for formats whose pixels live on a device. An unknown format has no descriptor and counts
// as not hardware.
bool isHardwareFormat(AVPixelFormat format)
{
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    return descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_HWACCEL);
}

// Several demuxers leave bits_per_raw_sample at 0 (HEVC Main 10 in MP4, VP9 in WebM); the pixel
// format they found tells the depth too.
int declaredDepth(const AVCodecParameters* parameters)
{
    // An unknown format (no descriptor) gives 0. yuv420p10le gives comp[0].depth 10.
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(parameters->format));
    return descriptor && descriptor->nb_components > 0 ? descriptor->comp[0].depth : 0;
}

// Only these primaries get a tag; any other value, unspecified included, leaves the tag empty.
std::optional<std::string> primariesTag(AVColorPrimaries value)
{
    switch (value) {
    case AVCOL_PRI_BT709: return "bt709";
    case AVCOL_PRI_BT2020: return "bt2020";
    case AVCOL_PRI_SMPTE432: return "p3-d65";
    default: return std::nullopt;
    }
}

std::optional<std::string> transferTag(AVColorTransferCharacteristic value)
{
    switch (value) {
    case AVCOL_TRC_BT709: return "bt709";
    case AVCOL_TRC_SMPTE2084: return "smpte2084";
    case AVCOL_TRC_ARIB_STD_B67: return "arib-std-b67";
    default: return std::nullopt;
    }
}

// Both BT.2020 matrices, constant and non-constant luminance, share one tag.
std::optional<std::string> matrixTag(AVColorSpace value)
{
    switch (value) {
    case AVCOL_SPC_BT709: return "bt709";
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return "bt2020";
    default: return std::nullopt;
    }
}

} // namespace

SoftwareVideoDecoder::~SoftwareVideoDecoder() { close(); }

void SoftwareVideoDecoder::setOnFrame(FrameCallback callback)
{
    // decode() calls onFrame_ under lock_ and releases it between pictures, so a new callback
    // takes effect from the next picture.
    std::lock_guard guard(lock_);
    onFrame_ = std::move(callback);
}

void SoftwareVideoDecoder::setOnFirstHDR10PlusDetected(std::function<void()> callback)
{
    std::lock_guard guard(lock_);
    onFirstHDR10PlusDetected_ = std::move(callback);
}

std::optional<double> SoftwareVideoDecoder::skipUntilPTS() const
{
    // A separate lock lets the frame callback, which runs with lock_ held, read or set the skip
    // point without locking lock_ a second time.
    std::lock_guard guard(skipLock_);
    return skipUntilPTS_;
}

void SoftwareVideoDecoder::setSkipUntilPTS(std::optional<double> seconds)
{
    std::lock_guard guard(skipLock_);
    skipUntilPTS_ = seconds;
}

void SoftwareVideoDecoder::useHardwareDevice(BufferRefPtr device)
{
    // Used only by the next openCodec; this object keeps its reference until it is replaced.
    std::lock_guard guard(lock_);
    hardwareDevice_ = std::move(device);
}

bool SoftwareVideoDecoder::decodesOnHardware() const
{
    std::lock_guard guard(lock_);
    // True when openCodec attached a device reference to the current context.
    return codecContext_ && codecContext_->hw_device_ctx;
}

void SoftwareVideoDecoder::setSerialFramePixels(std::int64_t pixels)
{
    std::lock_guard guard(lock_);
    serialFramePixels_ = pixels;
}

bool SoftwareVideoDecoder::decodesFramesSerially() const
{
    std::lock_guard guard(lock_);
    return codecContext_ && (codecContext_->flags & AV_CODEC_FLAG_LOW_DELAY);
}

std::uint64_t SoftwareVideoDecoder::packetsRefused() const
{
    std::lock_guard guard(lock_);
    return packetsRefused_;
}

std::size_t SoftwareVideoDecoder::poolFramesCreated() const
{
    std::lock_guard guard(lock_);
    // 0 before the first converted picture and after close().
    return pool_ ? pool_->framesCreated() : 0;
}

// FFmpeg calls this with a list ended by AV_PIX_FMT_NONE. Given {VAAPI, YUV420P10}, it returns
// VAAPI with a device and YUV420P10 without one.
AVPixelFormat SoftwareVideoDecoder::chooseFormat(AVCodecContext* context, const AVPixelFormat* offered)
{
    if (!offered) return AV_PIX_FMT_NONE;
    if (context->hw_device_ctx)
        for (const AVPixelFormat* format = offered; *format != AV_PIX_FMT_NONE; ++format)
            if (*format == AV_PIX_FMT_VAAPI) return *format;
    // Never a hardware surface without a device to read it back from.
    for (const AVPixelFormat* format = offered; *format != AV_PIX_FMT_NONE; ++format)
        if (!isHardwareFormat(*format)) return *format;
    return AV_PIX_FMT_YUV420P;
}

void SoftwareVideoDecoder::open(const AVStream* stream, FrameCallback onFrame)
{
    // Held through the whole open, so decode() never sees a half-built context.
    std::lock_guard guard(lock_);
    onFrame_ = std::move(onFrame);
    packetsRefused_ = 0;
    if (!stream || !stream->codecpar) throw VideoDecoderError::noCodecParameters();
    const AVCodecParameters* parameters = stream->codecpar;
    // timeBase_ is what secondsOf and the deinterlacer read pts in.
    timeBase_ = stream->time_base;
    streamSAR_ = parameters->sample_aspect_ratio;
    openCodec(stream);
    // Example: HEVC Main 10 in MP4 with bits_per_raw_sample 0 but format yuv420p10le gives depth
    // 10, so P010. PQ or HLG transfer selects P010 whatever the depth.
    use10Bit_ = parameters->color_trc == AVCOL_TRC_SMPTE2084 || parameters->color_trc == AVCOL_TRC_ARIB_STD_B67 ||
        parameters->bits_per_raw_sample >= 9 || declaredDepth(parameters) >= 9;
    EngineLog::emit("[SWDecoder] Opened: " + std::to_string(parameters->width) + "x" +
                        std::to_string(parameters->height) + ", codec=" + codecContext_->codec->name +
                        ", threads=" + std::to_string(codecContext_->thread_count) + ", " +
                        (use10Bit_ ? "10-bit" : "8-bit") + (codecContext_->hw_device_ctx ? ", vaapi" : ""),
                    EngineLog::Category::swPlayback);
}

void SoftwareVideoDecoder::openCodec(const AVStream* stream)
{
    const AVCodecParameters* parameters = stream->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec) throw VideoDecoderError::unsupportedCodec(parameters->codec_id);
    // reset() frees any previous context before the new one replaces it.
    codecContext_.reset(avcodec_alloc_context3(codec));
    if (!codecContext_) throw VideoDecoderError::sessionCreationFailed(-1);
    if (avcodec_parameters_to_context(codecContext_.get(), parameters) < 0)
        throw VideoDecoderError::noCodecParameters();
    codecContext_->get_format = chooseFormat;
    // Makes decoded pts come out in the stream's time base, which secondsOf assumes.
    codecContext_->pkt_timebase = stream->time_base;
    codecContext_->thread_count = activeProcessorCount();
    codecContext_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    // The context gets its own reference; hardwareDevice_ keeps the other one for later opens.
    if (hardwareDevice_) codecContext_->hw_device_ctx = av_buffer_ref(hardwareDevice_.get());
    if (wantsSerialFrames(codec, parameters)) codecContext_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // -1 and -2 tell an allocation failure apart from a failed codec open.
    if (avcodec_open2(codecContext_.get(), codec, nullptr) < 0) throw VideoDecoderError::sessionCreationFailed(-2);
}

bool SoftwareVideoDecoder::wantsSerialFrames(const AVCodec* codec, const AVCodecParameters* parameters) const
{
    // libdav1d's low-delay mode is one frame in flight, with every thread still on it; FFmpeg's
    // own decoders take the flag as leave to drop their reordering delay, so only libdav1d gets it.
    if (serialFramePixels_ <= 0 || std::strcmp(codec->name, "libdav1d") != 0) return false;
    // Computed in 64 bits. 1920x1080 gives 2,073,600 pixels and qualifies under a limit of
    // 2,073,600, while 3840x2160 (8,294,400) does not; an unknown size of 0 never qualifies.
    const std::int64_t pixels = std::int64_t(parameters->width) * parameters->height;
    return pixels > 0 && pixels <= serialFramePixels_;
}

void SoftwareVideoDecoder::decode(const AVPacket* packet)
{
    std::unique_lock lock(lock_);
    // Before open() or after close(), packets are ignored.
    if (!codecContext_) return;
    // A refused packet is counted, and nothing is received for it.
    if (avcodec_send_packet(codecContext_.get(), packet) < 0) {
        ++packetsRefused_;
        return;
    }
    // One decoded frame is reused for every picture; filtered is allocated only when the
    // deinterlacer first needs it.
    FramePtr decoded(av_frame_alloc());
    FramePtr filtered;
    if (!decoded) return;
    // codecContext_ is checked again each time, because close() may have reset it while the lock
    // was released.
    while (codecContext_ && avcodec_receive_frame(codecContext_.get(), decoded.get()) >= 0) {
        deliverDecoded(decoded.get(), filtered);
        av_frame_unref(decoded.get());
        // flush() and close() from other threads get in between two pictures.
        lock.unlock();
        lock.lock();
    }
    // Only at end of stream (null packet), and only if still open.
    if (!packet && codecContext_) drainDeinterlacerAtEnd(filtered);
}

void SoftwareVideoDecoder::drainDeinterlacerAtEnd(FramePtr& filtered)
{
    // The deinterlacer holds one picture back to look ahead; at the end it must let it go.
    if (!deinterlacer_.hasGraph() || av_buffersrc_add_frame_flags(deinterlacer_.source(), nullptr, 0) < 0) return;
    if (!filtered) filtered.reset(av_frame_alloc());
    if (filtered) drainDeinterlacer(filtered);
    // A source that has seen end of stream takes no more frames, so the next stream gets a fresh
    // graph.
    deinterlacer_.teardown();
}

void SoftwareVideoDecoder::deliverDecoded(AVFrame* decoded, FramePtr& filtered)
{
    // Null when a download fails, and the picture is then dropped.
    AVFrame* frame = downloadIfHardware(decoded);
    if (!frame) return;
    // Once a graph exists, later pictures go through it even when unflagged, so they stay in order
    // behind the picture it holds back.
    const bool wantsFilter = frame->interlaced_frame || deinterlacer_.hasGraph();
    // If feeding fails, the picture is emitted unfiltered.
    if (wantsFilter && feedDeinterlacer(frame)) {
        if (!filtered) filtered.reset(av_frame_alloc());
        if (filtered) drainDeinterlacer(filtered);
        return;
    }
    emit(frame);
}

AVFrame* SoftwareVideoDecoder::downloadIfHardware(AVFrame* frame)
{
    // Pictures already in memory pass through untouched.
    if (frame->format != AV_PIX_FMT_VAAPI) return frame;
    if (!transfer_) transfer_.reset(av_frame_alloc());
    if (!transfer_) return nullptr;
    // transfer_ is emptied first so the transfer can allocate fresh buffers; the returned pointer
    // stays valid until the next call.
    av_frame_unref(transfer_.get());
    // The copied properties carry pts, colour, aspect and side data, including HDR10+, onto the
    // downloaded picture.
    if (av_hwframe_transfer_data(transfer_.get(), frame, 0) < 0 || av_frame_copy_props(transfer_.get(), frame) < 0)
        return nullptr;
    return transfer_.get();
}

bool SoftwareVideoDecoder::feedDeinterlacer(AVFrame* frame)
{
    if (!deinterlacer_.ensureGraph(frame, timeBase_) || !deinterlacer_.source()) return false;
    // KEEP_REF lets the filter take its own reference, so decode() can still unref its frame
    // afterwards.
    return av_buffersrc_add_frame_flags(deinterlacer_.source(), frame, AV_BUFFERSRC_FLAG_KEEP_REF) >= 0;
}

void SoftwareVideoDecoder::drainDeinterlacer(FramePtr& filtered)
{
    // Filtered pts are rescaled back to the input time base, which secondsOf uses. Sink 1/50 to
    // input 1/1000 turns pts 3 into 60.
    const AVRational sinkBase = av_buffersink_get_time_base(deinterlacer_.sink());
    while (deinterlacer_.sink() && av_buffersink_get_frame(deinterlacer_.sink(), filtered.get()) >= 0) {
        if (filtered->pts != AV_NOPTS_VALUE)
            filtered->pts = av_rescale_q(filtered->pts, sinkBase, deinterlacer_.inputTimeBase());
        if (filtered->pkt_duration > 0)
            filtered->pkt_duration = av_rescale_q(filtered->pkt_duration, sinkBase, deinterlacer_.inputTimeBase());
        emit(filtered.get());
        av_frame_unref(filtered.get());
    }
}

std::optional<double> SoftwareVideoDecoder::secondsOf(std::int64_t pts) const
{
    // Example: pts 180000 at 1/90000 gives 2.0 s. No pts, or a zero denominator, gives no time.
    if (pts == AV_NOPTS_VALUE || timeBase_.den == 0) return std::nullopt;
    return static_cast<double>(pts) * timeBase_.num / timeBase_.den;
}

bool SoftwareVideoDecoder::passesSkipPoint(const AVFrame* frame)
{
    const auto pts = secondsOf(frame->pts);
    // Pictures without a time are never skipped.
    if (!pts) return true;
    std::lock_guard guard(skipLock_);
    if (!skipUntilPTS_) return true;
    // With the skip point at 10.0, a picture at 9.96 is dropped, and the first one at 10.0 or
    // later clears the point, so all later pictures pass.
    if (*pts < *skipUntilPTS_) return false;
    skipUntilPTS_.reset();
    return true;
}

void SoftwareVideoDecoder::emit(const AVFrame* frame)
{
    if (!passesSkipPoint(frame)) return;
    auto picture = convertFrame(frame);
    if (!picture) return;
    auto hdr10Plus = extractHDR10PlusBytes(frame);
    // Fires only on the first picture carrying HDR10+ data; neither open() nor close() resets
    // seenHDR10Plus_.
    if (hdr10Plus && !seenHDR10Plus_) {
        seenHDR10Plus_ = true;
        if (onFirstHDR10PlusDetected_) onFirstHDR10PlusDetected_();
    }
    // Runs on decode()'s thread with lock_ held.
    if (onFrame_) onFrame_(std::move(picture), secondsOf(frame->pts), std::move(hdr10Plus));
}

std::shared_ptr<VideoFrame> SoftwareVideoDecoder::convertFrame(const AVFrame* frame)
{
    if (frame->width <= 0 || frame->height <= 0) return nullptr;
    const auto outputFormat = use10Bit_ ? VideoFrame::PixelFormat::p010 : VideoFrame::PixelFormat::nv12;
    // sws_getCachedContext may free and replace the context when the size or format changes, so
    // ownership is released and then taken back.
    swsContext_.reset(sws_getCachedContext(
        swsContext_.release(), frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
        frame->height, use10Bit_ ? AV_PIX_FMT_P010LE : AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!swsContext_) return nullptr;
    // The pool is rebuilt when the picture size changes, for example at a resolution switch.
    if (!pool_ || pool_->width() != frame->width || pool_->height() != frame->height)
        pool_ = std::make_unique<VideoFramePool>(frame->width, frame->height, outputFormat);
    auto picture = pool_->acquire();
    attachColorTags(frame, *picture);
    attachPixelAspect(frame, *picture);
    // NV12 and P010 have two planes, luma and interleaved chroma.
    std::uint8_t* const planes[4] = {picture->plane(0), picture->plane(1), nullptr, nullptr};
    const int strides[4] = {picture->bytesPerRow(0), picture->bytesPerRow(1), 0, 0};
    // sws_scale returns the output height; 0 or less means failure, and the acquired picture is
    // dropped.
    if (sws_scale(swsContext_.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) <= 0)
        return nullptr;
    return picture;
}

void SoftwareVideoDecoder::attachColorTags(const AVFrame* frame, VideoFrame& target) const
{
    target.colorTags = {primariesTag(frame->color_primaries), transferTag(frame->color_trc),
                        matrixTag(frame->colorspace)};
}

void SoftwareVideoDecoder::attachPixelAspect(const AVFrame* frame, VideoFrame& target) const
{
    // The picture's aspect is preferred, then the stream's; an unknown or square aspect leaves
    // pixelAspect unset. 720x576 at 16:15 gives (16, 15).
    AVRational sar = frame->sample_aspect_ratio;
    if (sar.num <= 0 || sar.den <= 0) sar = streamSAR_;
    if (sar.num <= 0 || sar.den <= 0 || sar.num == sar.den) return;
    target.pixelAspect = std::make_pair(sar.num, sar.den);
}

std::optional<std::vector<std::uint8_t>> SoftwareVideoDecoder::extractHDR10PlusBytes(const AVFrame* frame)
{
    // FFmpeg 5.1 cannot write the T.35 form, so the parsed record travels as FFmpeg holds it.
    const AVFrameSideData* side = av_frame_get_side_data(frame, AV_FRAME_DATA_DYNAMIC_HDR_PLUS);
    // Pictures without HDR10+ side data give no bytes.
    if (!side || !side->data || side->size < 1) return std::nullopt;
    return std::vector<std::uint8_t>(side->data, side->data + side->size);
}

void SoftwareVideoDecoder::flush()
{
    std::lock_guard guard(lock_);
    // The deinterlacer's held picture is discarded with the codec's buffers; the context stays
    // open for decode().
    deinterlacer_.teardown();
    if (codecContext_) avcodec_flush_buffers(codecContext_.get());
}

void SoftwareVideoDecoder::close()
{
    // The hardware device, the serial-frame limit and the skip point survive close() for the next
    // open().
    std::lock_guard guard(lock_);
    deinterlacer_.teardown();
    codecContext_.reset();
    swsContext_.reset();
    pool_.reset();
    transfer_.reset();
    onFrame_ = nullptr;
}

} // namespace brisen
