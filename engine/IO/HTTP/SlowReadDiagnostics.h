#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace brisen {

// What one slow read of the persistent mode spent its time on.
struct SlowReadDiagnostics {
    double thresholdMs = 2000.0;
    int detourCount = 0;
    int detourFetches = 0;
    double detourMs = 0;
    int stallWaits = 0;
    double stallWaitMs = 0;
    int stallSignaled = 0;
    int reconnects = 0;
    double backoffMs = 0;
    int64_t staleGenDroppedBytes = 0;

    // Whether a read of `elapsedMs` is slow enough to be logged.
    bool isSlow(double elapsedMs) const;
    // The log line for a read of `elapsedMs` that started at `offset`, or nothing when the
    // read was not slow.
    std::optional<std::string> line(double elapsedMs, int64_t offset, std::pair<int, int> generationSpan) const;
};

} // namespace brisen
