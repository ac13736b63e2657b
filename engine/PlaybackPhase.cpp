/*
 * Renders a playback phase as log text, adding the reconnecting flag for `stalled` and the message
 * for `error`.
 */
#include "engine/PlaybackPhase.h"

namespace brisen {

std::string PlaybackPhase::toString() const
{
    switch (kind_) {
    case Kind::idle: return "idle";
    case Kind::loading: return "loading";
    case Kind::playing: return "playing";
    case Kind::paused: return "paused";
    case Kind::seeking: return "seeking";
    case Kind::stalled: return reconnecting_ ? "stalled(reconnecting)" : "stalled";
    case Kind::rebuffering: return "rebuffering";
    case Kind::ended: return "ended";
    case Kind::error: return "error(" + message_ + ")";
    }
    // Reached only when kind_ holds a value outside the enumeration, since every listed kind
    // returns above.
    return "unknown";
}

} // namespace brisen
