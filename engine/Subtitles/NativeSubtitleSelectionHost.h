#pragma once

#include "engine/Subtitles/NativeSubtitleTrack.h"

#include <QPointer>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plat {
class SystemPlayer;
}

namespace brisen {

// One row of the facade's native subtitle track table: what feeds the rendition of the same
// position (an embedded stream or a sidecar track) and how it is tagged.
struct NativeSubtitleRow {
    std::optional<int64_t> sourceStreamIndex;
    std::optional<int64_t> externalID;
    std::optional<std::string> language;
    bool isForced = false;

    bool operator==(const NativeSubtitleRow&) const = default;
};

// The engine facade as the native subtitle selection sees it. Every call comes on the main thread.
class NativeSubtitleSelectionHost {
public:
    virtual ~NativeSubtitleSelectionHost() = default;

    // The system player of the native host now playing; null without one.
    virtual QPointer<plat::SystemPlayer> currentPlayer() const = 0;
    // The published renditions of the current native session, in rendition order.
    virtual std::vector<NativeSubtitleTrack> nativeSubtitleTracks() const = 0;
    virtual std::vector<NativeSubtitleRow> nativeSubtitleTrackTable() const = 0;
    // The track id of the active primary subtitle, none when off.
    virtual std::optional<int64_t> activeSubtitleTrackIndex() const = 0;
    // The clock's playhead on the playback timeline, and on the source timeline (seconds).
    virtual double currentTime() const = 0;
    virtual double sourceTime() const = 0;
    virtual bool hasNativeSession() const = 0;
};

} // namespace brisen
