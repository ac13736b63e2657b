#pragma once

#include "engine/MediaMetadata.h"
#include "engine/TrackInfo.h"
#include "engine/VideoFormat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brisen {

// What the facade's probe learned of an opened source.
struct SourceProbe {
    // The URL opened; "brisen-custom://source" for a custom byte source.
    std::string url;
    double durationSeconds = 0;
    VideoFormat videoFormat = VideoFormat::sdr;
    int32_t videoCodecID = 0;
    std::optional<std::string> videoCodecName;
    int32_t videoWidth = 0;
    int32_t videoHeight = 0;
    std::optional<double> videoFrameRate;
    bool isDolbyVision = false;
    std::optional<int> dvProfile;
    std::vector<TrackInfo> audioTracks;
    std::vector<TrackInfo> subtitleTracks;
    MediaMetadata metadata;
    bool isLive = false;
};

} // namespace brisen
