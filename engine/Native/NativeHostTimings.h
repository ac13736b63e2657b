#pragma once

#include <chrono>

namespace brisen {

// Every wait of the native player host. Defaults are the production values; tests shorten them.
struct NativeHostTimings {
    using Seconds = std::chrono::duration<double>;

    // Period of the time observer that publishes renderedTime and currentTime.
    Seconds periodicInterval{0.1};
    // After the first playing state of an item: when the settled route is sampled and logged.
    Seconds settledRouteSampleDelay{2.5};
    // A failure after playback was established waits this long before it is confirmed.
    Seconds failureConfirmDelay{5.0};
    // Rendered time beyond the clock at failure by more than this counts as recovered.
    Seconds recoveredAdvance{0.5};
};

} // namespace brisen
