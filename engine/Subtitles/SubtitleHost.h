#pragma once

#include "engine/IO/IOReader.h"
#include "engine/LoadOptions.h"
#include "engine/Subtitles/Cues/SubtitleCue.h"
#include "engine/TrackInfo.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brisen {

// What the load road set for the source now playing, as the subtitle channels read it.
struct SubtitleSourceState {
    std::optional<std::string> loadedURL; // none: nothing is loaded
    bool isCustomSource = false;
    std::shared_ptr<IOReader> customReader;
    std::optional<std::string> customFormatHint;
    LoadOptions options;
    std::optional<int64_t> activeDiscTitleID;
    int32_t videoWidth = 0; // 0 when unknown
    int32_t videoHeight = 0;
    bool isLive = false;
    // Where the playing source's timeline starts on its container's timeline (microseconds,
    // Demuxer::timelineStart): side readers of the source read on the same timeline.
    std::optional<int64_t> timelineStart;
};

// The engine facade as the subtitle channels see it: its load state, clock and track list, and
// the native session's subtitle side (tap routes, cue stores, caption snapshot, readers). All
// calls come on the main thread; the tap queries take the session's tap lock themselves.
class SubtitleHost {
public:
    virtual ~SubtitleHost() = default;

    virtual SubtitleSourceState subtitleSource() const = 0;
    // The clock's playhead on the source timeline, and on the playback timeline (seconds).
    virtual double sourceTime() const = 0;
    virtual double currentTime() const = 0;
    // The published source duration (seconds; 0 or less when unknown).
    virtual double duration() const = 0;
    // The published subtitle track list, and its replacement.
    virtual std::vector<TrackInfo> subtitleTracks() const = 0;
    virtual void setSubtitleTracks(std::vector<TrackInfo> tracks) = 0;

    // Native session: whether one exists, whether its subtitle tap routes `streamIndex`, or any.
    virtual bool hasNativeSession() const = 0;
    virtual bool nativeTapRoutes(int32_t streamIndex) const = 0;
    virtual bool nativeTapHasRoutes() const = 0;
    // The cues the native session stored for an embedded stream (the store of the native track
    // table's row for it), sorted by start; empty without one.
    virtual std::vector<SubtitleCue> nativeStoreCues(int32_t streamIndex) const = 0;
    // The cues of the finished, non-empty native store of an external track, sorted by start;
    // none when there is no such store.
    virtual std::optional<std::vector<SubtitleCue>> finishedExternalStoreCues(int64_t externalTrackID) const = 0;
    // The closed-caption cue snapshot.
    virtual std::vector<SubtitleCue> closedCaptionCues() const = 0;
    // Turning the primary channel off: stop the native readers, then, when the session taps no
    // stream, empty its stores and store lists; and publish that no native rendition is on.
    virtual void cancelNativeSubtitleReaders() = 0;
    virtual void clearUntappedNativeStores() = 0;
    virtual void setNativeSubtitleRenditionAvailable(bool available) = 0;
};

} // namespace brisen
