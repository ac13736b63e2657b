#pragma once

#include <chrono>

namespace brisen {

struct RenderSynchronizerTimings {
    // How often the device is fed and due pictures are shown.
    std::chrono::milliseconds tick{5};
    // How long detaching a display layer waits for the ticking thread to let go of it.
    std::chrono::milliseconds detachWait{1000};
};

} // namespace brisen
