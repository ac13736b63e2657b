/*
 * Decodes HEVC only, through an inner SoftwareVideoDecoder that does all the work. open() checks
 * the stream, gives the inner decoder the shared VAAPI device when that device has an HEVC
 * decoder, and then reads back from the inner decoder whether the device was really taken, which
 * sets backend_. Every frame callback is wrapped by withoutHDR10Plus, so the HDR10+ bytes the
 * inner decoder extracts never reach the caller. decode(), flush() and the skip point go straight
 * to the inner decoder.
 */
#include "engine/Decoder/HardwareVideoDecoder.h"

#include "engine/Decoder/HardwareDecodeSupport.h"
#include "engine/Diagnostics/EngineLog.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace brisen {

const char* HardwareVideoDecoder::toString(Backend backend)
{
    switch (backend) {
    case Backend::none: return "none";
    case Backend::vaapi: return "vaapi";
    case Backend::software: return "software";
    }
    return "?";
}

// A null callback stays null, so the inner decoder's own check still skips delivery instead of
// calling an empty wrapper.
VideoDecodingPipeline::FrameCallback HardwareVideoDecoder::withoutHDR10Plus(FrameCallback callback)
{
    if (!callback) return nullptr;
    return [callback = std::move(callback)](std::shared_ptr<VideoFrame> frame, std::optional<double> pts,
                                            std::optional<std::vector<std::uint8_t>>) {
        callback(std::move(frame), pts, std::nullopt);
    };
}

void HardwareVideoDecoder::setOnFrame(FrameCallback callback)
{
    decoder_.setOnFrame(withoutHDR10Plus(std::move(callback)));
}

void HardwareVideoDecoder::setOnFirstHDR10PlusDetected(std::function<void()> callback)
{
    onFirstHDR10PlusDetected_ = std::move(callback);
}

void HardwareVideoDecoder::open(const AVStream* stream, FrameCallback onFrame)
{
    // The wrapped callback is installed before the checks, so when open() throws, the inner
    // decoder holds this callback rather than an earlier one.
    auto callback = withoutHDR10Plus(std::move(onFrame));
    decoder_.setOnFrame(callback);
    if (!stream || !stream->codecpar) throw VideoDecoderError::noCodecParameters();
    const AVCodecParameters* parameters = stream->codecpar;
    if (parameters->codec_id != AV_CODEC_ID_HEVC) throw VideoDecoderError::unsupportedCodec(parameters->codec_id);
    if (!parameters->extradata || parameters->extradata_size <= 0) throw VideoDecoderError::noExtradata();

    // Without a device that takes HEVC, no device is passed and FFmpeg's software HEVC decoder
    // runs.
    if (HardwareDecodeSupport::canDecode(AV_CODEC_ID_HEVC))
        decoder_.useHardwareDevice(HardwareDecodeSupport::vaapiDevice());
    decoder_.open(stream, std::move(callback));
    // Taken from the opened codec context, not from whether a device was offered above.
    backend_ = decoder_.decodesOnHardware() ? Backend::vaapi : Backend::software;
    EngineLog::emit("[HardwareVideoDecoder] opened HEVC " + std::to_string(parameters->width) + "x" +
                        std::to_string(parameters->height) + " " + (decoder_.outputs10Bit() ? "10-bit" : "8-bit") +
                        " transfer=" + std::to_string(parameters->color_trc) + " on " + toString(backend_),
                    EngineLog::Category::swPlayback);
}

void HardwareVideoDecoder::close()
{
    decoder_.close();
    backend_ = Backend::none;
}

} // namespace brisen
