#pragma once
// What the load road learned of a source and hands to the backend dispatch; a reload makes one
// from the running session.
#include "engine/Facade/BrisenEngine.h"

namespace brisen {

struct BrisenEngine::DispatchInput {
    std::shared_ptr<Demuxer> demuxer; // opened only when openSucceeded
    bool openSucceeded = false;
    std::optional<SourceProbe> probe;
    std::string displayURL;
    std::uint64_t generation = 0;
    std::optional<double> startPosition;
    LoadOptions options;
    // A network source without a duration that the caller did not call live (an endless
    // broadcast, or a file served without its size): it plays as live, read once to its end.
    bool lengthless = false;
    std::optional<int32_t> chosenAudioIndex;
    int32_t bestAudioStream = -1; // the chosen index when there is one, else FFmpeg's pick, else -1
    bool videoStreamPresent = false;
    int32_t videoCodecID = 0;
    VideoFormat sourceFormat = VideoFormat::sdr;
    VideoFormat effectiveFormat = VideoFormat::sdr; // Dolby Vision counts as sdr
    std::optional<int> dvProfile;
    double frameRate = 0;
    std::vector<TrackInfo> audioTracks;
    std::vector<TrackInfo> subtitleTracks;
    // A reload keeps the backend the session ran on; a load chooses from the source.
    std::optional<BackendKind> keepBackend;
};

} // namespace brisen
