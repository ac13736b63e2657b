#pragma once
// SegmentProviderCueSource: what the segment provider reads of a native subtitle cue store to
// build WebVTT renditions. The session's cue stores implement it; every member takes the
// store's own lock and is callable from any thread.
#include <string>
#include <vector>

namespace brisen {

class SegmentProviderCueSource {
public:
    struct Cue {
        double start = 0; // seconds, source time
        double end = 0;
        std::string text;
        bool operator==(const Cue&) const = default;
    };

    virtual ~SegmentProviderCueSource() = default;

    // The source has been read to its end.
    virtual bool finished() const = 0;
    virtual bool hasCues() const = 0;
    // Offset from source times to playlist times.
    virtual double shiftSeconds() const = 0;
    virtual void setShiftSeconds(double shift) = 0;
    // Largest cue end seen, source time.
    virtual double maxCueEndSeconds() const = 0;
    // Cues overlapping [start, end) on the playlist timeline, in order.
    virtual std::vector<Cue> cuesInWindow(double start, double end) const = 0;
};

} // namespace brisen
