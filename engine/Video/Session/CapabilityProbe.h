#pragma once

namespace brisen {

// What this machine's decoders can do in hardware, asked once per process.
class CapabilityProbe {
public:
    // True only when the VAAPI device decodes AV1. Computed on first use (and logged) and kept.
    static bool av1Available();

    CapabilityProbe() = delete;
};

} // namespace brisen
