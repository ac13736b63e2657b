/*
 * text() builds one line by appending key=value pairs in a fixed order, each followed by a space
 * except the last. It converts byte counts to MB or KB by integer division and formats the buffer
 * and shift figures with fixed decimals.
 */
#include "engine/Diagnostics/MemoryProbeLine.h"

#include <cstdio>

namespace brisen {

namespace {

// Binary units: 1,572,864 bytes become 1 MB, because integer division truncates.
constexpr std::int64_t bytesPerMB = 1'048'576;
constexpr std::int64_t bytesPerKB = 1'024;

std::string probeFixed(const char* pattern, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

std::string probePair(const char* key, std::int64_t value, const char* unit = "")
{
    // The key carries its own "="; the trailing space separates it from the next pair.
    return std::string(key) + std::to_string(value) + unit + " ";
}

} // namespace

std::string MemoryProbeLine::text() const
{
    std::string line = "[BrisenEngine] memprobe ";
    line += probePair("t=", secondsSinceStart, "s") + probePair("rss=", rssMB, "MB");
    // Without a VM breakdown, all four VM keys are left out rather than shown as 0.
    if (vm) {
        line += probePair("vmInt=", vm->internalMB, "MB") + probePair("vmExt=", vm->externalMB, "MB") +
            probePair("vmCmp=", vm->compressedMB, "MB") +
            probePair("physFP=", vm->physFootprintMB, "MB");
    }
    // Shows "-" when there is no block count, rather than 0.
    line += std::string("mallocBlocks=") + (mallocBlocks ? std::to_string(*mallocBlocks) : "-") + " ";
    line += probePair("mallocMB=", mallocBytes / bytesPerMB);
    const auto& s = session;
    line += probePair("avioFetchedMB=", s.avioBytesFetched / bytesPerMB) +
        probePair("cacheCount=", s.segmentCacheCount) + probePair("cacheMB=", s.segmentCacheBytes / bytesPerMB) +
        probePair("packetsWritten=", s.producerPacketsWritten) + probePair("abFifoSamples=", s.audioFifoSamples) +
        probePair("abFifoKB=", s.audioBridgeFifoBytes / bytesPerKB) +
        probePair("abSwrKB=", s.audioBridgeSwrBytes / bytesPerKB) +
        probePair("abTotKB=", (s.audioBridgeFifoBytes + s.audioBridgeSwrBytes) / bytesPerKB) +
        probePair("muxMB=", s.muxerLifetimeFragmentBytes / bytesPerMB) + probePair("muxCuts=", s.muxerFragmentCuts) +
        probePair("srvConns=", s.serverConnectionCount) +
        probePair("srvBytesMB=", s.serverLifetimeBytesSent / bytesPerMB) +
        probePair("srvSfMB=", s.serverSendfileBytesSent / bytesPerMB) + probePair("pktAlive=", s.packetsAlive) +
        probePair("pktAllocs=", s.packetsTotalAllocs);
    // The size_t counts are converted to int64_t to fit probePair's value type.
    line += probePair("subCues=", std::int64_t(subtitleCues)) + probePair("audioTracks=", std::int64_t(audioTracks)) +
        probePair("subTracks=", std::int64_t(subtitleTracks)) + "subActive=" + (subtitleActive ? "true" : "false") +
        " ";
    line += "avBufAhead=" + probeFixed("%.1f", bufferAheadSeconds) + "s " +
        "avBufBehind=" + probeFixed("%.1f", bufferBehindSeconds) + "s " +
        "frameAhead=" + probeFixed("%.2f", frameAheadSeconds) + "s " +
        "prodShift=" + probeFixed("%.2f", producerShiftSeconds) + "s " +
        "shift=" + probeFixed("%.2f", facadeShiftSeconds) + "s " + "seams=" + std::to_string(seams);
    return line;
}

} // namespace brisen
