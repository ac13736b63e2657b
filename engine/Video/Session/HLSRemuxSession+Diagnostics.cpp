/*
 * Gathers diagnostic counters and a live scrub-thumbnail source from the session's current parts.
 * Each method copies the shared pointers it needs while holding restartLock_, then releases the
 * lock before querying them. A slow query therefore never holds up a restart, and the copied parts
 * stay alive even if a restart swaps them meanwhile. A live thumbnail source is the init segment's
 * bytes followed by one whole media segment file read from disk.
 */
#include "engine/Video/Session/HLSRemuxSession.h"

#include "engine/Audio/AudioBridge.h"
#include "engine/Diagnostics/PacketBalanceTracker.h"
#include "engine/Network/HLSLocalServer.h"
#include "engine/Video/Producer/ProducerConstruction.h"
#include "engine/Video/Muxing/SegmentCache.h"

#include <fstream>
#include <sstream>

namespace brisen {

namespace {

// Returns nothing when the file cannot be opened or the stream reports a hard read error. An empty
// file yields an empty string.
std::optional<std::string> readWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return bytes.str();
}

} // namespace

HLSRemuxSession::DiagnosticStats HLSRemuxSession::diagnosticStats() const
{
    std::shared_ptr<HLSSegmentProducer> producer;
    std::shared_ptr<SegmentCache> cache;
    std::shared_ptr<HLSLocalServer> server;
    std::shared_ptr<Demuxer> demuxer;
    std::shared_ptr<AudioBridge> bridge;
    {
        std::lock_guard guard(restartLock_);
        producer = producer_;
        cache = core_->cache;
        server = server_;
        demuxer = core_->demuxer;
        bridge = core_->audioBridge;
    }
    DiagnosticStats s;
    // Each part may be absent, for example before start or after stop. Its fields then keep their
    // defaults.
    if (cache) {
        s.segmentCacheCount = int(cache->count());
        s.segmentCacheBytes = int(cache->totalBytes());
    }
    if (producer) {
        s.producerPacketsWritten = producer->packetsWrittenCount();
        s.muxerLifetimeFragmentBytes = int(producer->currentMuxerLifetimeBytes());
        s.muxerFragmentCuts = int(producer->currentMuxerFragmentCuts());
        s.producerRestartCount = producer->restartCount();
        s.lastAVGapMs = producer->lastAVGapMs();
    }
    // Fetched bytes are only reported when the demuxer exposes an AVIO provider.
    if (demuxer)
        if (auto provider = demuxer->avioProvider()) s.avioBytesFetched = provider->cumulativeBytesFetched();
    if (bridge) {
        const AudioBridge::LiveBytes live = bridge->liveBytes();
        s.audioFifoSamples = int(live.fifoSamples);
        s.audioBridgeFifoBytes = int(live.fifoBytes);
        s.audioBridgeSwrBytes = int(live.swrBytes);
    }
    if (server) {
        s.serverConnectionCount = int(server->connectionCount());
        s.serverLifetimeBytesSent = int(server->lifetimeBytesSent());
        s.serverSendfileBytesSent = int(server->lifetimeSendfileBytes());
        s.serverRequestCount = int(server->requestCount());
    }
    // The packet balance counters are process-wide, so they are read even when no producer or
    // cache exists.
    s.packetsAlive = int(PacketBalanceTracker::outstanding());
    s.packetsTotalAllocs = int(PacketBalanceTracker::totalAllocs());
    return s;
}

int HLSRemuxSession::muxedBytesLifetime() const
{
    std::shared_ptr<HLSSegmentProducer> producer;
    {
        std::lock_guard guard(restartLock_);
        producer = producer_;
    }
    return producer ? int(producer->currentMuxerLifetimeBytes()) : 0;
}

std::optional<HLSRemuxSession::ScrubSource> HLSRemuxSession::liveScrubThumbnailSource(double seconds) const
{
    std::shared_ptr<VideoSegmentProvider> provider;
    {
        std::lock_guard guard(restartLock_);
        provider = provider_;
    }
    // Only live sessions have a growing segment list to scrub. VOD sessions and sessions without a
    // provider return nothing.
    if (!settings_.isLiveSession || !provider) return std::nullopt;
    const auto entry = provider->liveThumbnailSegment(seconds);
    if (!entry) return std::nullopt;
    // Init segment 0 is fetched through the cache, and a missing init segment means no source.
    const auto init = provider->cache().waitForInitSegment(0);
    if (!init) return std::nullopt;
    const auto segment = readWholeFile(entry->fileURL);
    if (!segment) return std::nullopt;
    // The init bytes come first, so the decoder gets its initialisation data before the segment's
    // media. The segment index travels along with the bytes.
    return ScrubSource{*init + *segment, entry->index};
}

} // namespace brisen
