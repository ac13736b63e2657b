#pragma once

#include "engine/Decoder/CodecHandles.h"
#include "engine/Decoder/DeinterlaceFilter.h"
#include "engine/Decoder/VideoDecoderError.h"
#include "engine/Decoder/VideoDecodingPipeline.h"
#include "engine/Decoder/VideoFramePool.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace brisen {

// Decodes video with FFmpeg (every thread of the machine, frame and slice threading; AV1 up to
// the size set with setSerialFramePixels() one frame at a time on all of them), deinterlaces
// pictures flagged interlaced, and converts each picture with libswscale into a pooled NV12
// frame, or P010 for 10-bit and HDR sources, tagged with its colours and pixel aspect.
//
// Threads: decode() runs on the caller's thread and calls the frame callback there, with the
// decoder's lock held; flush() and close() may come from other threads and get in between two
// pictures. The skip point may be set from any thread.
class SoftwareVideoDecoder final : public VideoDecodingPipeline {
public:
    SoftwareVideoDecoder() = default;
    ~SoftwareVideoDecoder() override;
    SoftwareVideoDecoder(const SoftwareVideoDecoder&) = delete;
    SoftwareVideoDecoder& operator=(const SoftwareVideoDecoder&) = delete;

    void setOnFrame(FrameCallback callback) override;
    void setOnFirstHDR10PlusDetected(std::function<void()> callback) override;
    std::optional<double> skipUntilPTS() const override;
    void setSkipUntilPTS(std::optional<double> seconds) override;

    void open(const AVStream* stream, FrameCallback onFrame) override;
    // A null packet drains the pictures the codec still holds (end of stream).
    void decode(const AVPacket* packet) override;
    void flush() override;
    void close() override;

    // Before open(): decode on this hardware device (a VAAPI device context) when the codec can;
    // pictures are copied down to memory before conversion.
    void useHardwareDevice(BufferRefPtr device);
    // After open(): whether the codec took the hardware device.
    bool decodesOnHardware() const;
    // Before open(): AV1 pictures of at most this many pixels are decoded one frame at a time,
    // every thread on that frame's tiles and rows (0, the default, keeps the codec's own frame
    // parallelism). Each frame libdav1d decodes in parallel holds the whole frame's coefficients
    // and block data beside its picture, some 13 MiB at 1080p.
    void setSerialFramePixels(std::int64_t pixels);
    // After open(): whether the codec decodes one frame at a time.
    bool decodesFramesSerially() const;
    bool outputs10Bit() const { return use10Bit_; }
    // Frames the current pool made (for checking that pictures are reused).
    std::size_t poolFramesCreated() const;
    // Packets the codec refused since open() (damaged, or not of this codec).
    std::uint64_t packetsRefused() const;

    // The codec's format choice: VAAPI surfaces when decoding on the device, otherwise the first
    // offered format that is not a hardware surface (4:2:0 when every one is); none without a list.
    static AVPixelFormat chooseFormat(AVCodecContext* context, const AVPixelFormat* offered);

private:
    void openCodec(const AVStream* stream);
    bool wantsSerialFrames(const AVCodec* codec, const AVCodecParameters* parameters) const;
    // Deliveries for one decoded picture (through the deinterlacer when it applies); `lock` is
    // released and retaken between pictures.
    void deliverDecoded(AVFrame* decoded, FramePtr& filtered);
    bool feedDeinterlacer(AVFrame* frame);
    void drainDeinterlacer(FramePtr& filtered);
    void drainDeinterlacerAtEnd(FramePtr& filtered);
    AVFrame* downloadIfHardware(AVFrame* frame);
    void emit(const AVFrame* frame);
    bool passesSkipPoint(const AVFrame* frame);
    std::optional<double> secondsOf(std::int64_t pts) const;
    std::shared_ptr<VideoFrame> convertFrame(const AVFrame* frame);
    void attachColorTags(const AVFrame* frame, VideoFrame& target) const;
    void attachPixelAspect(const AVFrame* frame, VideoFrame& target) const;
    static std::optional<std::vector<std::uint8_t>> extractHDR10PlusBytes(const AVFrame* frame);

    // Guarded by lock_ (held while pictures are delivered):
    mutable std::mutex lock_;
    CodecContextPtr codecContext_;
    SwsContextPtr swsContext_;
    std::unique_ptr<VideoFramePool> pool_;
    DeinterlaceFilter deinterlacer_;
    FramePtr transfer_; // hardware download target
    BufferRefPtr hardwareDevice_;
    FrameCallback onFrame_;
    std::function<void()> onFirstHDR10PlusDetected_;
    std::int64_t serialFramePixels_ = 0;
    bool seenHDR10Plus_ = false;
    std::uint64_t packetsRefused_ = 0;
    // Fixed by open():
    AVRational timeBase_{1, 90000};
    AVRational streamSAR_{1, 1};
    bool use10Bit_ = false;

    mutable std::mutex skipLock_;
    std::optional<double> skipUntilPTS_; // guarded by skipLock_
};

} // namespace brisen
