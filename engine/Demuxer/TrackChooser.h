#pragma once

#include "engine/TrackInfo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brisen {

// Picks, without asking, the audio track to play and the subtitle track to show from the
// user's preferred languages (most wanted first). Pure; any thread.
class TrackChooser {
public:
    // An override that some track carries wins; otherwise the first language (in preference
    // order) that any track matches gives its first such track; otherwise none, which leaves
    // the backend's own default.
    static std::optional<int32_t> selectAudioIndex(const std::vector<TrackInfo>& tracks,
                                                   std::optional<int32_t> override,
                                                   const std::vector<std::string>& preferredLanguages);
    // The first preferred language that any track matches decides, however poor its tracks;
    // among them full text beats full bitmap, then hearing-impaired, then forced, then
    // commentary (text before bitmap each time); ties go to the earlier track. None when no
    // language matches: no automatic subtitle.
    static std::optional<int32_t> selectSubtitleIndex(const std::vector<TrackInfo>& tracks,
                                                      const std::vector<std::string>& preferredLanguages);
    // Whether the system player decodes an audio codec (FFmpeg codec id) itself, so an
    // audio-only source can play through it: MPEG audio layers 1-3, AAC, AC-3, E-AC-3, FLAC,
    // ALAC and 16/24-bit integer or 32-bit float PCM.
    static bool systemPlayerCanDecodeAudio(int32_t codecID);

    TrackChooser() = delete;
};

} // namespace brisen
