#pragma once

#include "engine/Subtitles/SubtitleHost.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace brisen {

// The engine facade as the native subtitle readers see it. Every call comes on the main thread.
class NativeSubtitleReaderHost {
public:
    virtual ~NativeSubtitleReaderHost() = default;

    virtual SubtitleSourceState subtitleSource() const = 0;
    // The clock's playhead on the source timeline (seconds).
    virtual double sourceTime() const = 0;
    // The source stream that feeds each row of the native subtitle track table, in row order;
    // none for a row fed by a sidecar file.
    virtual std::vector<std::optional<int64_t>> nativeSubtitleRowStreams() const = 0;
    // Whether the native session has a producer restart in flight (false without a session).
    virtual bool nativeSessionRestarting() const = 0;
    virtual void setNativeSubtitleRenditionAvailable(bool available) = 0;
};

} // namespace brisen
