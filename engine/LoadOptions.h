#pragma once

#include "engine/AudioBridgeMode.h"
#include "engine/ExternalSubtitleTrack.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brisen {

// Everything that varies per load. The facade copies the options at the start of a load, so
// later changes by the caller do not reach the running session. Equal over every field,
// `isLiveRejoin` included.
struct LoadOptions {
    // Build display criteria without the video format's colour extensions.
    bool omitCriteriaColorExtensions = false;
    // Set no display criteria for this load.
    bool suppressDisplayCriteria = false;
    // Sent with every HTTP request for the source and its side readers.
    std::map<std::string, std::string> httpHeaders;
    // Remux session: keep the Dolby Vision sample-entry tag when not played as Dolby Vision.
    bool keepDvh1TagWithoutDV = false;
    // Remux session: the display follows the content's frame rate and dynamic range.
    bool matchContentEnabled = true;
    // Remux session: the panel is already in HDR mode.
    bool panelIsInHDRMode = false;
    AudioBridgeMode audioBridgeMode = AudioBridgeMode::surroundCompat;
    bool isLive = false;
    // Play on the audio path even when the source has video.
    bool audioOnly = false;
    // Seekable window behind the live edge, in seconds; nothing means live-only.
    std::optional<double> dvrWindowSeconds;
    // Hand the URL to the system player as remote HLS instead of demuxing it.
    bool nativeRemoteHLS = false;
    // Keep ASS/SSA styling markup in cue text.
    bool preserveASSMarkup = false;
    bool prepareNativeSubtitles = false;
    bool eagerNativeSubtitleReaders = false;
    std::vector<std::string> nativeSubtitlePreferredLanguages;
    // FFmpeg probe size in bytes; nothing lets each consumer use its own value.
    std::optional<int64_t> probesize;
    // FFmpeg maximum analyse duration in microseconds.
    std::optional<int64_t> maxAnalyzeDuration;
    std::vector<std::string> preferredAudioLanguages;
    std::vector<std::string> preferredSubtitleLanguages;
    std::vector<ExternalSubtitleTrack> externalSubtitles;
    // Forward buffer of the remux session in segments; nothing keeps its default.
    std::optional<int> forwardBufferSegments;
    // Marks a load that re-joins a live stream; set after construction.
    bool isLiveRejoin = false;

    bool operator==(const LoadOptions&) const = default;
};

} // namespace brisen
