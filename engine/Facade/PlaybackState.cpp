/*
 * Renders a state as a short readable name, with the message added for errors.
 */
#include "engine/Facade/PlaybackState.h"

namespace brisen {

std::string PlaybackState::toString() const
{
    switch (kind_) {
    case Kind::idle: return "idle";
    case Kind::loading: return "loading";
    case Kind::playing: return "playing";
    case Kind::paused: return "paused";
    case Kind::seeking: return "seeking";
    case Kind::ended: return "ended";
    case Kind::error: return "error(" + message_ + ")";
    }
    // Reached only for a kind value outside the enum.
    return "unknown";
}

} // namespace brisen
