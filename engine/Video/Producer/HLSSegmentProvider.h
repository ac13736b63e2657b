#pragma once
// HLSSegmentProvider: everything the loopback HLS server serves about one session: playlist
// attributes, the segment list and live window, stored and on-demand segments, init segments
// (through cache()) and native subtitle renditions. The server holds its provider weakly.
//
// Every operation may be called from several server threads at once. Blocking operations
// (serveSegment, the two live waits, the cache's waits) end early when the session stops.
#include "engine/Video/Bitstream/HLSVideoRange.h"
#include "engine/Video/Producer/LiveWindowSizing.h"
#include "engine/Video/Producer/Segment.h"
#include "engine/Video/Muxing/SegmentFile.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brisen {

class SegmentCache;

class HLSSegmentProvider {
public:
    // Stream attributes, fixed when the provider is built.
    struct Attributes {
        bool isLive = false;
        bool blockingReloadEnabled = false;
        LiveWindowSizing liveWindowSizing;
        std::optional<double> targetDurationFloorSeconds;
        std::string codecsString;
        std::optional<std::string> supplementalCodecsString;
        std::int64_t width = 0;
        std::int64_t height = 0;
        HLSVideoRange videoRange = HLSVideoRange::sdr;
        std::optional<double> frameRate;
        std::optional<std::string> hdcpLevel;
        std::int64_t sourceBitrate = 0; // bits per second; 0 or less: unknown
        bool nativeSubtitleWholeProgram = false;
    };

    // What one playlist build shows (notePlaylistBuild()).
    struct PlaylistBuild {
        std::int64_t visibleCount = 0; // one past the last segment to list
        std::int64_t firstVisible = 0; // first segment to list
        std::int64_t refreshCounter = 0;
        bool endlistAdded = false;
        std::int64_t discontinuitySequence = 0;
    };

    struct SubtitleRendition {
        std::int64_t ordinal = 0;
        std::optional<std::string> language;
        std::string name;
        bool isForced = false;
        bool operator==(const SubtitleRendition&) const = default;
    };

    virtual ~HLSSegmentProvider() = default;

    virtual const Attributes& attributes() const = 0;
    virtual SegmentCache& cache() = 0;

    virtual std::int64_t segmentCount() const = 0;
    // A copy of entry `index`; nothing outside the list.
    virtual std::optional<Segment> segment(std::int64_t index) const = 0;
    // Once per media or subtitle playlist build; may advance a live window.
    virtual PlaylistBuild notePlaylistBuild() = 0;

    // The stored file of a segment, if the cache holds it now; also records that the player
    // wants that segment. Never blocks.
    virtual std::optional<std::filesystem::path> mediaSegmentURL(std::int64_t index) = 0;
    // Blocks until the segment exists (restarting production when needed), within the
    // provider's time limits, and hands it over opened; nothing when it cannot deliver.
    virtual std::optional<SegmentFile> serveSegment(std::int64_t index) = 0;

    // Live start cushion: returns once the list holds two segments, waiters are cancelled, or
    // at the time-out (at once for VOD).
    virtual bool waitForFirstLiveSegment(double timeoutSeconds) = 0;
    // Blocking reload: returns once the list holds more than `index` entries, waiters are
    // cancelled, or at the time-out.
    virtual void waitForLiveSegment(std::int64_t index, double timeoutSeconds) = 0;

    virtual std::vector<SubtitleRendition> nativeSubtitleRenditions() const = 0;
    virtual std::optional<std::string> nativeSubtitleVTT(std::int64_t ordinal, std::int64_t segmentIndex) = 0;
};

} // namespace brisen
