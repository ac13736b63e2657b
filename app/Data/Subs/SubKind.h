#pragma once

namespace vezl {

// The format a subtitle text was detected to be in.
enum class SubKind {
    vtt,
    srt,
    ass, // ASS or SSA
    microDvd,
    unsupported,
};

} // namespace vezl
