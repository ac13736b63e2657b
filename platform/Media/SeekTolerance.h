#pragma once

namespace plat {

// How far a seek may land from its target.
enum class SeekTolerance {
    exact,         // zero before and after: decode up to the target
    keyframe,      // the nearest keyframe (the player's default)
    keyframeAfter, // zero before, any amount after: the next keyframe at or after the target
};

} // namespace plat
