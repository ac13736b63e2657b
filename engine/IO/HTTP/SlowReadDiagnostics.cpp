/*
 * Formats the counters of one slow read into a single log line. line() checks isSlow() first, so a
 * NaN duration or a read under the threshold yields nothing.
 */
#include "engine/IO/HTTP/SlowReadDiagnostics.h"

#include <cmath>

namespace brisen {

namespace {
// Truncates toward zero, so 2999.9 prints as 2999.
std::string whole(double ms) { return std::to_string(static_cast<long long>(ms)); }
} // namespace

// A read exactly at the threshold counts as slow.
bool SlowReadDiagnostics::isSlow(double elapsedMs) const { return !std::isnan(elapsedMs) && elapsedMs >= thresholdMs; }

std::optional<std::string> SlowReadDiagnostics::line(double elapsedMs, int64_t offset,
                                                     std::pair<int, int> generationSpan) const
{
    if (!isSlow(elapsedMs)) return std::nullopt;
    std::string s = "[AVIOReader] slow read: " + whole(elapsedMs) + "ms at offset=" + std::to_string(offset) + " ";
    s += "detour=" + std::to_string(detourCount) + "(" + whole(detourMs) + "ms," + std::to_string(detourFetches) +
        "fetch) ";
    s += "stallWaits=" + std::to_string(stallWaits) + "(" + whole(stallWaitMs) + "ms," + std::to_string(stallSignaled) +
        "signaled) ";
    s += "reconnects=" + std::to_string(reconnects) + " backoff=" + whole(backoffMs) + "ms ";
    s += "staleGenDropped=" + std::to_string(staleGenDroppedBytes) + "b ";
    // The line ends with the generation span, e.g. "gen=3->5", with no trailing space.
    s += "gen=" + std::to_string(generationSpan.first) + "->" + std::to_string(generationSpan.second);
    return s;
}

} // namespace brisen
