// Diagnostics: the session counters the telemetry and the memory probe read, the process's
// memory, the system player's buffered media, and the memory probe that logs a "memprobe" line
// every 30 s while a session runs.
#include "engine/Facade/BrisenEngine+Periphery.h"

#include "engine/Audio/AudioBridge.h"
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Diagnostics/MemoryProbeLine.h"
#include "engine/Network/HLSLocalServer.h"
#include "engine/Video/Session/HLSRemuxSession.h"
#include "engine/Video/Muxing/SegmentCache.h"
#include "platform/Dispatch/DispatchQueue.h"
#include "platform/Media/SystemPlayer.h"
#include "platform/System/MemoryStatistics.h"

#include <algorithm>

namespace brisen {

namespace {

// Shifting right by 20 divides by 2^20 and truncates to whole MB, e.g. 3,500,000 bytes >> 20 = 3.
constexpr int mbShift = 20;

// Empty when no statistics sample exists. The footprint adds anonymous and swapped bytes before
// shifting, so fractions combine: 0.6 MB + 0.6 MB gives 1, not 0 + 0.
std::optional<MemoryProbeLine::VMBreakdownMB> vmBreakdown(const std::optional<plat::MemoryStatistics>& stats)
{
    if (!stats) return std::nullopt;
    MemoryProbeLine::VMBreakdownMB vm;
    vm.internalMB = std::int64_t(stats->anonymous >> mbShift);
    vm.externalMB = std::int64_t(stats->fileBacked >> mbShift);
    vm.compressedMB = std::int64_t(stats->swapped >> mbShift);
    vm.physFootprintMB = std::int64_t((stats->anonymous + stats->swapped) >> mbShift);
    return vm;
}

// The cues the facade's subtitle channel holds (0 for a facade without a cue list).
template <typename Engine>
std::size_t subtitleCueCount(const Engine& engine)
{
    // The requires-expression is checked at compile time; an engine type lacking
    // subtitleCues().value().size() compiles to the 0 branch.
    if constexpr (requires { engine.subtitleCues().value().size(); })
        return engine.subtitleCues().value().size();
    else
        return 0;
}

// A field-for-field copy of the session's diagnostic stats into the probe line's counters.
MemoryProbeLine::SessionCounters sessionCounters(const HLSRemuxSession::DiagnosticStats& s)
{
    MemoryProbeLine::SessionCounters c;
    c.avioBytesFetched = s.avioBytesFetched;
    c.segmentCacheCount = s.segmentCacheCount;
    c.segmentCacheBytes = s.segmentCacheBytes;
    c.producerPacketsWritten = s.producerPacketsWritten;
    c.audioFifoSamples = s.audioFifoSamples;
    c.audioBridgeFifoBytes = s.audioBridgeFifoBytes;
    c.audioBridgeSwrBytes = s.audioBridgeSwrBytes;
    c.muxerLifetimeFragmentBytes = s.muxerLifetimeFragmentBytes;
    c.muxerFragmentCuts = s.muxerFragmentCuts;
    c.serverConnectionCount = s.serverConnectionCount;
    c.serverLifetimeBytesSent = s.serverLifetimeBytesSent;
    c.serverSendfileBytesSent = s.serverSendfileBytesSent;
    c.packetsAlive = s.packetsAlive;
    c.packetsTotalAllocs = s.packetsTotalAllocs;
    return c;
}

} // namespace

// --- session counters ------------------------------------------------------------------------

std::int64_t BrisenEngine::demuxerBytesFetched() const
{
    // Any link in the chain (session, demuxer, provider) may be null, and each null falls through
    // to 0.
    const auto demuxer = nativeSession() ? nativeSession()->demuxer() : nullptr;
    const auto provider = demuxer ? demuxer->avioProvider() : nullptr;
    return provider ? provider->cumulativeBytesFetched() : 0;
}

// nullopt means there is no native session; a session without a cache reports 0 instead.
std::optional<std::int64_t> BrisenEngine::cachedBytes() const
{
    if (!nativeSession()) return std::nullopt;
    const auto cache = nativeSession()->cache();
    return cache ? cache->totalBytes() : 0;
}

std::optional<std::int64_t> BrisenEngine::segmentCacheDiskBytes() const
{
    if (!nativeSession()) return std::nullopt;
    const auto cache = nativeSession()->cache();
    return cache ? cache->diskBytes() : 0;
}

int BrisenEngine::producerRestartCount() const
{
    const auto producer = nativeSession() ? nativeSession()->producer() : nullptr;
    return producer ? producer->restartCount() : 0;
}

double BrisenEngine::lastAVGapMs() const
{
    const auto producer = nativeSession() ? nativeSession()->producer() : nullptr;
    return producer ? producer->lastAVGapMs() : 0.0;
}

std::int64_t BrisenEngine::serverBytesSentLifetime() const
{
    const auto server = nativeSession() ? nativeSession()->server() : nullptr;
    return server ? server->lifetimeBytesSent() : 0;
}

int BrisenEngine::serverRequestCount() const
{
    const auto server = nativeSession() ? nativeSession()->server() : nullptr;
    return server ? int(server->requestCount()) : 0;
}

// Truncates resident bytes to whole MB.
int BrisenEngine::residentMemoryMB() { return int(plat::MemoryStatistics::residentBytes() >> mbShift); }

// --- buffered media ----------------------------------------------------------------------------

BrisenEngine::BufferedAround BrisenEngine::systemPlayerBuffered() const
{
    BufferedAround around;
    plat::SystemPlayer* player = m_currentSystemPlayer.value();
    // With no player or no current item, the default BufferedAround is returned unchanged.
    if (!player || !player->currentItem()) return around;
    const double now = player->currentTime();
    for (const auto& range : player->loadedRanges()) {
        // Non-finite ranges are skipped so they cannot make either sum infinite.
        if (!range.isFinite()) continue;
        // Each range is split at the playhead. With now=10 and the range [4,16], ahead gains 6 and
        // behind gains 6; a range of [12,20] adds 8 ahead and nothing behind. Sums accumulate
        // across ranges.
        if (range.end() > now) around.ahead += range.end() - std::max(now, range.start);
        if (range.start < now) around.behind += std::min(range.end(), now) - range.start;
    }
    return around;
}

double BrisenEngine::systemPlayerBufferAheadSeconds() const { return systemPlayerBuffered().ahead; }

// --- memory probe ------------------------------------------------------------------------------

void BrisenEngine::startMemoryProbe()
{
    auto& p = periphery();
    // Cancelling the old token first ends any chain of probes already running, so a restart never
    // leaves two chains logging.
    p.memoryProbeToken.cancel();
    p.memoryProbeToken = plat::CancelToken();
    p.memoryProbeStart = now();
    scheduleMemoryProbe();
}

void BrisenEngine::scheduleMemoryProbe()
{
    // The tick checks the token that was current when it was scheduled, and startMemoryProbe and
    // stopSessionDiagnostics both cancel that token.
    const auto token = periphery().memoryProbeToken;
    scheduler().schedule(
        Periphery::memoryProbeInterval,
        [self = QPointer<BrisenEngine>(this), token] {
            // The line is built and the next tick scheduled on the main queue; because each tick
            // schedules the next only after it emits, the interval runs from one emission to the
            // next.
            plat::DispatchQueue::main().async([self, token] {
                if (!self || token.isCancelled()) return;
                EngineLog::emit(self->memoryProbeLine());
                self->scheduleMemoryProbe();
            });
        },
        token);
}

std::string BrisenEngine::memoryProbeLine() const
{
    MemoryProbeLine line;
    // Without a periphery, the start is taken as now, so secondsSinceStart is 0.
    const auto start = m_periphery ? m_periphery->memoryProbeStart : now();
    line.secondsSinceStart = std::chrono::duration_cast<std::chrono::seconds>(now() - start).count();
    line.rssMB = residentMemoryMB();
    const auto stats = plat::MemoryStatistics::sample();
    line.vm = vmBreakdown(stats);
    line.mallocBytes = stats ? std::int64_t(stats->allocatorInUse) : 0;
    // Session counters and the producer shift are filled only on a native session and stay at
    // their defaults otherwise.
    if (nativeSession()) {
        line.session = sessionCounters(nativeSession()->diagnosticStats());
        line.producerShiftSeconds = nativeSession()->playlistShiftSeconds();
    }
    line.subtitleCues = subtitleCueCount(*this);
    line.audioTracks = m_audioTracks.value().size();
    line.subtitleTracks = m_subtitleTracks.value().size();
    line.subtitleActive = isSubtitleActive().value();
    const BufferedAround buffered = systemPlayerBuffered();
    line.bufferAheadSeconds = buffered.ahead;
    line.bufferBehindSeconds = buffered.behind;
    line.frameAheadSeconds = frameAhead();
    line.facadeShiftSeconds = m_playlistShiftSeconds.value();
    line.seams = m_liveShiftSeams.size();
    return line.text();
}

// --- start and stop with the session ---------------------------------------------------------

void BrisenEngine::startSessionDiagnostics(bool withTelemetry)
{
    // The extractor yield state receives a session only when one exists.
    if (nativeSession()) periphery().extractorYieldState->setSession(nativeSession());
    startMemoryProbe();
    // Only the live telemetry sampler depends on the flag; the memory probe always starts.
    if (withTelemetry) startLiveTelemetrySampler();
}

void BrisenEngine::stopSessionDiagnostics()
{
    // This checks m_periphery directly instead of calling periphery(), so stopping a session that
    // never started diagnostics touches nothing.
    if (!m_periphery) return;
    removeAudioTap();
    m_periphery->memoryProbeToken.cancel();
    // The sampler is stopped before it is released, and its last telemetry snapshot is cleared
    // afterwards so none outlives the session.
    if (m_periphery->liveTelemetrySampler) m_periphery->liveTelemetrySampler->stop();
    m_periphery->liveTelemetrySampler.reset();
    m_periphery->diagnostics.liveTelemetry = std::nullopt;
    m_periphery->extractorYieldState->clearSession();
}

} // namespace brisen
