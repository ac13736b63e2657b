/*
 * Probes for VAAPI once per process by creating one shared device context, and reports whether a
 * codec can decode through it. The device is created lazily under std::call_once; vaapiDevice
 * gives each caller its own new reference, so releasing it never frees the shared device.
 */
#include "engine/Decoder/HardwareDecodeSupport.h"

extern "C" {
#include <libavutil/hwcontext.h>
}

#include <mutex>

namespace brisen {

namespace {
AVBufferRef* sharedDevice()
{
    static std::once_flag once;
    static AVBufferRef* device = nullptr; // kept for the life of the process
    std::call_once(once, [] {
        if (av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0) < 0) device = nullptr;
    });
    return device;
}
} // namespace

bool HardwareDecodeSupport::vaapiAvailable() { return sharedDevice() != nullptr; }

BufferRefPtr HardwareDecodeSupport::vaapiDevice()
{
    AVBufferRef* device = sharedDevice();
    return BufferRefPtr(device ? av_buffer_ref(device) : nullptr);
}

bool HardwareDecodeSupport::canDecode(AVCodecID codecID)
{
    if (!vaapiAvailable()) return false;
    const AVCodec* codec = avcodec_find_decoder(codecID);
    if (!codec) return false;
    // Walks the codec's hardware configs until the list ends; only a VAAPI entry usable with a
    // device context counts.
    for (int i = 0;; ++i) {
        const AVCodecHWConfig* config = avcodec_get_hw_config(codec, i);
        if (!config) return false;
        if (config->device_type == AV_HWDEVICE_TYPE_VAAPI &&
            (config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX))
            return true;
    }
}

} // namespace brisen
