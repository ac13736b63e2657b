/*
 * Answers whether this machine can decode AV1 in hardware. The function-local static runs its
 * probe and logs the answer once per process, thread-safely, and every later call returns the kept
 * value.
 */
#include "engine/Video/Session/CapabilityProbe.h"

#include "engine/Decoder/HardwareDecodeSupport.h"
#include "engine/Diagnostics/EngineLog.h"

namespace brisen {

bool CapabilityProbe::av1Available()
{
    static const bool available = [] {
        const bool supported = HardwareDecodeSupport::canDecode(AV_CODEC_ID_AV1);
        EngineLog::emit(std::string("[DecodeProbe] codec=av01 hwSupported=") + (supported ? "true" : "false"),
                        EngineLog::Category::engine);
        return supported;
    }();
    return available;
}

} // namespace brisen
