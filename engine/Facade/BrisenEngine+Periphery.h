#pragma once
// What the facade keeps for its audio tap, diagnostics and live telemetry (BrisenEngine+AudioTap,
// +Diagnostics, +Telemetry): made on first use, main thread only.
#include "engine/Audio/Tap/AudioTapController.h"
#include "engine/Facade/BrisenEngine.h"
#include "engine/Diagnostics/EngineDiagnostics.h"
#include "engine/Diagnostics/LiveTelemetrySampler.h"
#include "engine/FrameExtractor/ExtractorYieldState.h"
#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/Clock.h"
#include "platform/Dispatch/Subscription.h"

#include <QMetaObject>

#include <chrono>
#include <memory>
#include <vector>

namespace brisen {

struct BrisenEngine::Periphery {
    static constexpr std::chrono::seconds memoryProbeInterval{30};

    std::shared_ptr<AudioTapController> audioTapController;
    EngineDiagnostics diagnostics;
    // The sampler's view of the facade (held weakly by the sampler).
    std::shared_ptr<LiveTelemetrySource> telemetrySource;
    std::shared_ptr<LiveTelemetrySampler> liveTelemetrySampler;
    std::shared_ptr<ExtractorYieldState> extractorYieldState = std::make_shared<ExtractorYieldState>();
    plat::CancelToken memoryProbeToken;
    plat::Clock::TimePoint memoryProbeStart{};

    // External playback (+ExternalPlayback).
    std::unique_ptr<plat::Subscription> currentPlayerSubscription;
    QMetaObject::Connection externalPlaybackObservation;
    bool externalRouteActive = false; // the last state handled; survives stops and loads
    std::vector<MediaMetadata> pendingExternalMetadata;
};

} // namespace brisen
