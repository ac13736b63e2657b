// Live telemetry: the sampler's view of the facade (its session, hosts and system player) and
// the sampler's start with each session.
#include "engine/Facade/BrisenEngine+Periphery.h"

#include "engine/Audio/AudioBridge.h"
#include "engine/Native/SystemPlayerHost.h"
#include "engine/Native/SoftwarePlaybackHost.h"
#include "engine/Renderer/SampleBufferRenderer.h"
#include "engine/Video/Session/HLSRemuxSession.h"
#include "platform/Media/SystemPlayer.h"

namespace brisen {

namespace {

// The three known statuses map to short words; any other value gives "unknown".
std::string timeControlWord(plat::TimeControlStatus status)
{
    switch (status) {
    case plat::TimeControlStatus::paused: return "paused";
    case plat::TimeControlStatus::waitingToPlayAtSpecifiedRate: return "waiting";
    case plat::TimeControlStatus::playing: return "playing";
    }
    return "unknown";
}

// Dropped frames are summed over events with at least one. The newest event alone fills the
// per-event fields. Bitrate is bytes × 8 / download seconds: 2,000,000 bytes in 4 s gives
// 4,000,000 bits/s, and it is 0 when download seconds are not positive.
void fillAccessLog(const plat::PlayerItem& item, LiveTelemetrySource::PlayerSnapshot& s)
{
    const auto& log = item.accessLog();
    for (const auto& event : log)
        if (event.droppedFrames >= 1) s.droppedFramesSum += event.droppedFrames;
    if (log.empty()) return;
    const auto& last = log.back();
    s.hasAccessEvent = true;
    s.droppedFrames = last.droppedFrames;
    s.bytesTransferred = last.bytesTransferred;
    s.observedBitrate = last.downloadSeconds > 0 ? double(last.bytesTransferred) * 8.0 / last.downloadSeconds : 0.0;
}

} // namespace

// The facade as the telemetry sampler reads it; does nothing once the facade is gone.
class BrisenEngineTelemetrySource final : public LiveTelemetrySource {
public:
    // A QPointer turns null when the engine is destroyed, which is why every reader checks it and
    // falls back to 0, none or nullopt.
    explicit BrisenEngineTelemetrySource(BrisenEngine& engine)
        : engine_(&engine)
    {
    }

    PlaybackBackend playbackBackend() const override
    {
        return engine_ ? engine_->playbackBackend().value() : PlaybackBackend::none;
    }
    std::int64_t demuxerBytesFetched() const override { return engine_ ? engine_->demuxerBytesFetched() : 0; }
    std::int64_t softwareFramesEnqueued() const override
    {
        // Without a software host there are no enqueued frames to count.
        if (!engine_ || !engine_->softwareHost()) return 0;
        return std::int64_t(engine_->softwareHost()->renderer().enqueueCount());
    }
    std::optional<PlayerSnapshot> nativePlayer() const override
    {
        plat::SystemPlayer* player = engine_ ? engine_->m_currentSystemPlayer.value() : nullptr;
        // Without an engine, a system player or a current item, there is no snapshot.
        if (!player || !player->currentItem()) return std::nullopt;
        PlayerSnapshot s;
        s.hasItem = true;
        s.currentTime = player->currentTime();
        s.rate = player->rate();
        s.timeControl = timeControlWord(player->timeControlStatus());
        s.waitReason = std::string(plat::toString(player->reasonForWaitingToPlay()));
        const auto ranges = player->loadedRanges();
        if (!ranges.empty()) s.lastLoadedRangeEnd = ranges.back().end();
        // "Likely to keep up" is taken as the player being in the playing state.
        s.likelyToKeepUp = player->timeControlStatus() == plat::TimeControlStatus::playing;
        // The buffer counts as empty with no loaded range, or when the last range ends at or
        // before the current time: a current time of 10 with a range ending at 10 is empty.
        s.bufferEmpty = !s.lastLoadedRangeEnd || *s.lastLoadedRangeEnd <= s.currentTime;
        fillAccessLog(*player->currentItem(), s);
        s.layerReadyForDisplay = player->isReadyForDisplay();
        // The stall count is read only while a native host exists.
        if (auto* host = engine_->m_nativeHost.get()) s.stallCount = host->stallCount.value();
        return s;
    }
    double lastAVGapMs() const override { return engine_ ? engine_->lastAVGapMs() : 0.0; }
    std::optional<std::int64_t> cachedBytes() const override { return engine_ ? engine_->cachedBytes() : std::nullopt; }
    int producerRestartCount() const override { return engine_ ? engine_->producerRestartCount() : 0; }
    std::int64_t muxedBytesLifetime() const override
    {
        return engine_ && engine_->nativeSession() ? engine_->nativeSession()->muxedBytesLifetime() : 0;
    }
    std::int64_t audioBridgeLiveBytes() const override
    {
        if (!engine_ || !engine_->nativeSession()) return 0;
        return engine_->nativeSession()->diagnosticStats().audioBridgeTotalBytes();
    }
    std::int64_t serverBytesSentLifetime() const override { return engine_ ? engine_->serverBytesSentLifetime() : 0; }
    int serverRequestCount() const override { return engine_ ? engine_->serverRequestCount() : 0; }
    // A static call, so it answers even after the engine is gone.
    int residentMemoryMB() const override { return BrisenEngine::residentMemoryMB(); }
    void recordThumbnailGateTick(bool nativeBackend, std::optional<double> forwardBufferSeconds) override
    {
        if (engine_) engine_->recordThumbnailGateTick(nativeBackend, forwardBufferSeconds);
    }
    void publishTelemetry(const LiveTelemetry& telemetry) override
    {
        if (engine_) engine_->diagnostics().liveTelemetry = telemetry;
    }

private:
    QPointer<BrisenEngine> engine_;
};

EngineDiagnostics& BrisenEngine::diagnostics() { return periphery().diagnostics; }

const plat::Published<std::optional<LiveTelemetry>>& BrisenEngine::liveTelemetry()
{
    return periphery().diagnostics.liveTelemetry;
}

std::shared_ptr<ExtractorYieldState> BrisenEngine::extractorYieldState() { return periphery().extractorYieldState; }

void BrisenEngine::recordThumbnailGateTick(bool nativeBackend, std::optional<double> forwardBufferSeconds)
{
    periphery().extractorYieldState->recordSamplerTick(nativeBackend, forwardBufferSeconds);
}

// Any running sampler is stopped first. One telemetry source is made once and reused, while each
// call creates and starts a new sampler on the facade's scheduler.
void BrisenEngine::startLiveTelemetrySampler()
{
    auto& p = periphery();
    if (p.liveTelemetrySampler) p.liveTelemetrySampler->stop();
    if (!p.telemetrySource) p.telemetrySource = std::make_shared<BrisenEngineTelemetrySource>(*this);
    p.liveTelemetrySampler = LiveTelemetrySampler::create(p.telemetrySource, scheduler());
    p.liveTelemetrySampler->start();
}

} // namespace brisen
