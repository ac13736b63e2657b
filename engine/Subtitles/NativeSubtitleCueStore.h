#pragma once

#include "engine/Subtitles/Cues/SubtitleCue.h"
#include "engine/Video/Producer/SessionSubtitleTap.h"

#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace brisen {

// The text cues behind one subtitle rendition of the native player, filled from several threads
// (native readers, the session's tap, sidecar fill, closed captions) and read by the segment
// provider. Cues are kept in arrival order and de-duplicated by (start ms, end ms, text). Every
// member takes the store's own lock and takes no other lock while holding it.
class NativeSubtitleCueStore final : public SessionCueStore {
public:
    // Image cues and cues whose times are not finite are skipped.
    void append(const std::vector<SubtitleCue>& cues);
    // Empties the cues and their keys and appends `cues`; shift and finished stay.
    void replaceCues(const std::vector<SubtitleCue>& cues);
    size_t cueCount() const;
    // 0 when empty, else the largest cue end minus the shift.
    double coverageEndSeconds() const;
    bool isFinished() const;
    void markFinished();
    std::vector<SubtitleCue> snapshotCues() const;
    // Empties the store and clears finished; the shift stays.
    void reset();

    // SessionCueStore
    void appendCues(const std::vector<Cue>& cues) override;
    bool finished() const override;
    bool hasCues() const override;
    double shiftSeconds() const override;
    void setShiftSeconds(double shift) override;
    double maxCueEndSeconds() const override;
    // Cues overlapping [start, end) on the shifted timeline, times clamped at 0, stably sorted by
    // start.
    std::vector<Cue> cuesInWindow(double start, double end) const override;

    static std::string key(double start, double end, const std::string& text);

private:
    void appendLocked(const std::vector<SubtitleCue>& cues);

    mutable std::mutex lock_;
    std::vector<SubtitleCue> cues_;
    double shiftSeconds_ = 0;
    bool finished_ = false;
    std::unordered_set<std::string> seenKeys_;
    double maxCueEndSeconds_ = 0;
};

} // namespace brisen
