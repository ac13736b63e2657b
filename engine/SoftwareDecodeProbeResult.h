#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace brisen {

// The outcome of a software-decode test of a source's best video stream (a diagnostic).
struct SoftwareDecodeProbeResult {
    std::string codecName = "unknown";
    int32_t codecID = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool openSucceeded = false;
    std::optional<std::string> openError;
    int packetsRead = 0;
    int packetsFedToDecoder = 0;
    int framesDecoded = 0;
    std::optional<std::string> firstFramePixelFormat;
    int firstFrameWidth = 0;
    int firstFrameHeight = 0;
    std::optional<std::string> firstError;
};

} // namespace brisen
