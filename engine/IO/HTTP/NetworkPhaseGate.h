#pragma once

#include "engine/ReaderNetworkPhase.h"

namespace brisen {

// Remembers the last network phase a reader reported, so a listener hears only changes.
struct NetworkPhaseGate {
    ReaderNetworkPhase last = ReaderNetworkPhase::flowing;

    // True when `phase` differs from the last one reported (which it then becomes).
    bool pass(ReaderNetworkPhase phase)
    {
        if (phase == last) return false;
        last = phase;
        return true;
    }
};

} // namespace brisen
