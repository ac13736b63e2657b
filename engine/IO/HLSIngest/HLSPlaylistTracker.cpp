#include "engine/IO/HLSIngest/HLSPlaylistTracker.h"

namespace brisen {

namespace {

std::int64_t endOf(const HLSMediaPlaylist& playlist)
{
    return playlist.mediaSequence + static_cast<std::int64_t>(playlist.segments.size());
}

std::vector<HLSMediaSegment> segmentsFrom(const HLSMediaPlaylist& playlist, std::int64_t number,
                                          bool markFirstDiscontinuity)
{
    const auto count = static_cast<std::int64_t>(playlist.segments.size());
    // A number below the window takes it all; one so far above it that the difference does not
    // fit in 64 bits takes nothing.
    std::int64_t offset = 0;
    if (number > playlist.mediaSequence && __builtin_sub_overflow(number, playlist.mediaSequence, &offset)) return {};
    if (offset >= count) return {};
    std::vector<HLSMediaSegment> out(playlist.segments.begin() + offset, playlist.segments.end());
    if (markFirstDiscontinuity && !out.empty()) out.front().discontinuityBefore = true;
    return out;
}

// The number at which a join (or rejoin) starts.
std::int64_t joinStart(const HLSMediaPlaylist& playlist, std::int64_t maxJoinSegments, double minJoinSeconds)
{
    const auto end = endOf(playlist);
    const auto count = static_cast<std::int64_t>(playlist.segments.size());
    if (count == 0 || maxJoinSegments <= 0) return end;
    if (count == 1) return end - 1;
    const double span = 1.5 * playlist.targetDuration;
    const double threshold = minJoinSeconds <= span ? span : minJoinSeconds;
    std::int64_t k = 1;
    double sum = playlist.segments[static_cast<std::size_t>(count - 1)].duration;
    while (k < maxJoinSegments && sum < threshold) {
        ++k;
        sum += playlist.segments[static_cast<std::size_t>(count - k)].duration;
        if (k == count) return end - count;
    }
    return end - k;
}

} // namespace

std::vector<HLSMediaSegment> HLSPlaylistTracker::newSegments(const HLSMediaPlaylist& playlist)
{
    const auto end = endOf(playlist);
    const std::int64_t previousWindowStart = windowStart;
    windowStart = playlist.mediaSequence;
    if (isFirstLoad) {
        nextSequence = end;
        isFirstLoad = false;
        return segmentsFrom(playlist, joinStart(playlist, maxJoinSegments, minJoinSeconds), false);
    }
    // Numbering that went back below everything the last window held: the packager restarted.
    // Waiting for its numbers to pass the old ones would stall the stream for good.
    const bool restarted = end < nextSequence && end <= previousWindowStart;
    if (nextSequence >= playlist.mediaSequence && !restarted) {
        auto out = segmentsFrom(playlist, nextSequence, false);
        if (out.empty()) {
            ++emptyRefreshCount;
        } else {
            emptyRefreshCount = 0;
            nextSequence = end;
        }
        return out;
    }
    nextSequence = end;
    emptyRefreshCount = 0;
    return segmentsFrom(playlist, joinStart(playlist, maxJoinSegments, minJoinSeconds), true);
}

} // namespace brisen
