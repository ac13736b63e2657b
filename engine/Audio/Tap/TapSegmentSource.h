#pragma once
// TapSegmentSource: the stored segments a loopback tap reads. Whoever runs the remux session hands
// one to the tap, so the tap knows no session, cache or provider. Every call may come from the
// tap's reader thread; a source whose store is gone answers "none" (-1, nullopt) rather than fail.
#include <cstdint>
#include <optional>
#include <string>

namespace brisen {

class TapSegmentSource {
public:
    virtual ~TapSegmentSource() = default;
    // Seconds added to a segment time to give the source time.
    virtual double shiftSeconds() const = 0;
    // The segment index holding a playlist time.
    virtual std::int64_t anchorIndex(double playlistTime) const = 0;
    // The init section for a segment index; none while not available.
    virtual std::optional<std::string> initData(std::int64_t index) const = 0;
    // Waits up to `seconds` for the first init section; none when none came or the store closed.
    virtual std::optional<std::string> waitForInitSegment(double seconds) const = 0;
    // The stored bytes of a segment, without waiting; none when not stored.
    virtual std::optional<std::string> segmentData(std::int64_t index) const = 0;
    // The highest index the store has received; -1 when none or the store is gone.
    virtual std::int64_t highestStoredIndex() const = 0;
};

} // namespace brisen
