#include "engine/Diagnostics/MemoryProbeLine.h"

#include <cstdio>

namespace brisen {

namespace {

constexpr std::int64_t MB = 1'048'576;
constexpr std::int64_t KB = 1'024;

std::string fixed(const char* pattern, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

std::string pair(const char* key, std::int64_t value, const char* unit = "")
{
    return std::string(key) + std::to_string(value) + unit + " ";
}

} // namespace

std::string MemoryProbeLine::text() const
{
    std::string line = "[BrisenEngine] memprobe ";
    line += pair("t=", secondsSinceStart, "s") + pair("rss=", rssMB, "MB");
    if (vm) {
        line += pair("vmInt=", vm->internalMB, "MB") + pair("vmExt=", vm->externalMB, "MB") +
            pair("vmCmp=", vm->compressedMB, "MB") + pair("vmIOS=", vm->iosurfaceMB, "MB") +
            pair("physFP=", vm->physFootprintMB, "MB");
    }
    line += std::string("mallocBlocks=") + (mallocBlocks ? std::to_string(*mallocBlocks) : "-") + " ";
    line += pair("mallocMB=", mallocBytes / MB);
    const auto& s = session;
    line += pair("avioFetchedMB=", s.avioBytesFetched / MB) + pair("cacheCount=", s.segmentCacheCount) +
        pair("cacheMB=", s.segmentCacheBytes / MB) + pair("packetsWritten=", s.producerPacketsWritten) +
        pair("abFifoSamples=", s.audioFifoSamples) + pair("abFifoKB=", s.audioBridgeFifoBytes / KB) +
        pair("abSwrKB=", s.audioBridgeSwrBytes / KB) +
        pair("abTotKB=", (s.audioBridgeFifoBytes + s.audioBridgeSwrBytes) / KB) +
        pair("muxMB=", s.muxerLifetimeFragmentBytes / MB) + pair("muxCuts=", s.muxerFragmentCuts) +
        pair("srvConns=", s.serverConnectionCount) + pair("srvBytesMB=", s.serverLifetimeBytesSent / MB) +
        pair("srvSfMB=", s.serverSendfileBytesSent / MB) + pair("pktAlive=", s.packetsAlive) +
        pair("pktAllocs=", s.packetsTotalAllocs);
    line += pair("subCues=", std::int64_t(subtitleCues)) + pair("audioTracks=", std::int64_t(audioTracks)) +
        pair("subTracks=", std::int64_t(subtitleTracks)) + "subActive=" + (subtitleActive ? "true" : "false") + " ";
    line += "avBufAhead=" + fixed("%.1f", bufferAheadSeconds) + "s " +
        "avBufBehind=" + fixed("%.1f", bufferBehindSeconds) + "s " + "frameAhead=" + fixed("%.2f", frameAheadSeconds) +
        "s " + "prodShift=" + fixed("%.2f", producerShiftSeconds) + "s " +
        "shift=" + fixed("%.2f", facadeShiftSeconds) + "s " + "seams=" + std::to_string(seams);
    return line;
}

} // namespace brisen
