#pragma once
// What the facade's subtitle and caption tests share: cue lists as comparable lines, the cues of
// the kit's SubRip and ASS fixtures, and waits on the published lists.
#include "tests/engine/Facade/FacadeRig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace vezl::test {

// "start-end text", times to a tenth of a second (Matroska muxing may delay the whole timeline by
// a few milliseconds), the cues in list order.
inline std::vector<std::string> subtitleCueLines(const std::vector<brisen::SubtitleCue>& cues)
{
    std::vector<std::string> out;
    for (const auto& cue : cues) {
        char times[64];
        std::snprintf(times, sizeof times, "%.1f-%.1f ", cue.startTime, cue.endTime);
        out.push_back(times + cue.text().value_or("<image>"));
    }
    return out;
}

inline const std::vector<std::string> kSubRipLines = {"0.5-1.2 Hello, fixture.", "1.3-2.0 Second cue\non two lines",
                                                      "2.1-2.9 مرحبا بالعالم"};
inline const std::vector<std::string> kASSLines = {"0.5-1.5 Styled first event", "1.6-2.8 Second event\nwith a break"};

inline bool subtitleLoadPlays(FacadeRig& rig,
                              const std::shared_ptr<Outcome<std::optional<brisen::SourceProbe>>>& outcome)
{
    if (!FacadeRig::finish(outcome)) return false;
    EXPECT_FALSE(outcome->error) << describeError(outcome->error);
    return !outcome->error && rig.engine->state().value() == brisen::PlaybackState::playing();
}

inline bool primaryShows(brisen::BrisenEngine& e, const std::vector<std::string>& lines)
{
    return waitUntil([&] { return subtitleCueLines(e.subtitleCues().value()) == lines; }, std::chrono::seconds(15));
}

inline bool secondaryShows(brisen::BrisenEngine& e, const std::vector<std::string>& lines)
{
    return waitUntil([&] { return subtitleCueLines(e.secondarySubtitleCues().value()) == lines; },
                     std::chrono::seconds(15));
}

// The software backend for every video source while alive.
struct SoftwarePathForSubtitles {
    SoftwarePathForSubtitles() { brisen::BrisenEngine::setForceSoftwarePathForTesting(true); }
    ~SoftwarePathForSubtitles() { brisen::BrisenEngine::setForceSoftwarePathForTesting(false); }
};

// Every value a published cue list takes, in order.
struct CueHistory {
    explicit CueHistory(const plat::Published<std::vector<brisen::SubtitleCue>>& cues)
        : subscription(cues.sink([this](const auto& v) { values.push_back(subtitleCueLines(v)); }))
    {
    }
    std::vector<std::vector<std::string>> values;
    plat::Subscription subscription;
};

} // namespace vezl::test
