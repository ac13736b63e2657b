/*
 * Adapts SoftwareVideoDecoder to the probe interface, reducing each picture to a format code and
 * its size.
 */
#include "engine/Decoder/SoftwareProbeVideoDecoder.h"

namespace brisen {

void SoftwareProbeVideoDecoder::open(const AVStream* stream, FrameHandler onFrame)
{
    decoder_.open(stream, [onFrame = std::move(onFrame)](std::shared_ptr<VideoFrame> frame, auto, auto) {
        if (!onFrame || !frame) return;
        const auto format = frame->pixelFormat() == VideoFrame::PixelFormat::p010 ? kP010 : kNV12;
        onFrame(Frame{format, frame->width(), frame->height()});
    });
}

void SoftwareProbeVideoDecoder::flush()
{
    // The null packet lets out held pictures before avcodec_flush_buffers discards codec state.
    decoder_.decode(nullptr);
    decoder_.flush();
}

} // namespace brisen
