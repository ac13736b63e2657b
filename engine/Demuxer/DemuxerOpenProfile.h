#pragma once

#include <cstdint>
#include <optional>

namespace brisen {

// The limits a Demuxer opens with: how much FFmpeg may read to recognise the source, and how
// the HTTP reader fetches it. Assign it to Demuxer::openProfile() before opening.
struct DemuxerOpenProfile {
    int64_t probesize = 52'428'800;          // bytes (50 MiB)
    int64_t maxAnalyzeDuration = 60'000'000; // microseconds (60 s)
    bool avioPrefetch = true;                // HTTP: persistent prefetching connection
    int avioChunkSize = 4'194'304;           // HTTP: bytes per chunk request
    double avioRequestTimeout = 35.0;        // HTTP: seconds per chunk request
    int avioMaxRetries = 3;                  // HTTP: attempts per chunk
    // Skips stream analysis (and the cover-art pass): the stream list is what the container
    // header alone says.
    bool skipStreamInfo = false;
    // HTTP: upper bound of the first ranged request; none for an open-ended one.
    std::optional<int64_t> boundedInitialFetch;

    // The default: what a new Demuxer carries and what the stand-alone probes use.
    static DemuxerOpenProfile standard() { return {}; }
    // The reopen after a producer restart (and the packet timing probe): small probe, 8 MiB
    // first fetch, so a restart gets going quickly.
    static const DemuxerOpenProfile& restartReopen();
    // Subtitle side readers: the caller's limits when given and smaller than 4 MiB / 5 s,
    // else those; stream analysis skipped.
    static DemuxerOpenProfile subtitleSideDemuxer(std::optional<int64_t> callerProbesize,
                                                  std::optional<int64_t> callerMaxAnalyzeDuration);
    // Frame stills: a small probe, one 1 MiB chunk at a time with one short try, no prefetch,
    // so a still of a remote source costs little and gives up fast.
    static DemuxerOpenProfile stillExtraction();
    // The load road's profile: the LoadOptions limits when given, else the default ones.
    static DemuxerOpenProfile forLoad(std::optional<int64_t> probesize, std::optional<int64_t> maxAnalyzeDuration);

    bool operator==(const DemuxerOpenProfile&) const = default;
};

} // namespace brisen
