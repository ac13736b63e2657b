#pragma once

#include "engine/Diagnostics/LiveTelemetry.h"
#include "platform/Dispatch/Published.h"

#include <optional>

namespace brisen {

// Where the engine publishes its live telemetry (none while nothing plays). Written on the main
// thread by the telemetry sampler; a host may subscribe.
class EngineDiagnostics {
public:
    plat::Published<std::optional<LiveTelemetry>> liveTelemetry{std::nullopt};
};

} // namespace brisen
