#pragma once

#include "engine/Decoder/CodecHandles.h"

namespace brisen {

// Whether this machine decodes video on a VAAPI device. The device is opened once per process
// (the first ask) and shared; machines without one (CI, most virtual machines) decode in software.
class HardwareDecodeSupport {
public:
    static bool vaapiAvailable();
    // A new reference to the shared VAAPI device context; null without one.
    static BufferRefPtr vaapiDevice();
    // Whether the VAAPI device offers a decoder for this codec (false without a device).
    static bool canDecode(AVCodecID codec);

    HardwareDecodeSupport() = delete;
};

} // namespace brisen
