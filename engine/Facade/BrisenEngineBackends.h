#pragma once
// What the backend starts take: one request each, made from the dispatch input, so a start
// reads nothing of the loaded options itself.
#include "engine/Facade/BrisenEngine.h"
#include "engine/Facade/BrisenEngineDispatchInput.h"
#include "engine/Demuxer/DemuxerOpenProfile.h"
#include "engine/Video/Session/HLSRemuxSession.h"

namespace brisen {

// A native start: the remux session's settings, where the player starts, and whether it joins
// a live stream again (the player then starts at the edge instead of seeking).
struct BrisenEngine::NativeStart {
    HLSRemuxSession::Settings session;
    std::optional<double> startPosition;
    bool liveRejoin = false;
    std::uint64_t generation = 0;
};

// A software or audio start. Without the load's own demuxer, one is opened with `openProfile`.
struct BrisenEngine::HostStart {
    std::string url;
    HeaderMap httpHeaders;
    DemuxerOpenProfile openProfile;
    std::shared_ptr<Demuxer> demuxer;
    std::optional<double> startPosition;
    std::optional<int32_t> audioStreamIndex;
    bool isLive = false;
    std::optional<double> dvrWindowSeconds;
    std::uint64_t generation = 0;
};

} // namespace brisen
