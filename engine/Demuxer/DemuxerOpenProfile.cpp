/*
 * Builds the preset open profiles, each starting from the defaults in the header and changing only
 * the limits it names. restartReopen builds its profile once and hands every caller the same
 * object by reference, while the others return a new copy on each call. subtitleSideDemuxer caps
 * the caller's limits at 4 MiB and 5 s rather than taking them as given.
 */
#include "engine/Demuxer/DemuxerOpenProfile.h"

namespace brisen {

namespace {
constexpr int64_t kSmallProbesize = 4'194'304;
constexpr int64_t kSmallAnalyzeDuration = 5'000'000;
} // namespace

const DemuxerOpenProfile& DemuxerOpenProfile::restartReopen()
{
    // A function-local static is built once, even when several threads call this at once, so the
    // returned reference stays valid for the life of the process.
    static const DemuxerOpenProfile profile = [] {
        DemuxerOpenProfile p;
        p.probesize = kSmallProbesize;
        p.maxAnalyzeDuration = kSmallAnalyzeDuration;
        p.boundedInitialFetch = 8'388'608;
        return p;
    }();
    return profile;
}

DemuxerOpenProfile DemuxerOpenProfile::stillExtraction()
{
    DemuxerOpenProfile p;
    p.probesize = 2'097'152;
    p.maxAnalyzeDuration = 2'000'000;
    p.avioPrefetch = false;
    p.avioChunkSize = 1'048'576;
    p.avioRequestTimeout = 8.0;
    p.avioMaxRetries = 1;
    return p;
}

DemuxerOpenProfile DemuxerOpenProfile::subtitleSideDemuxer(std::optional<int64_t> callerProbesize,
                                                           std::optional<int64_t> callerMaxAnalyzeDuration)
{
    DemuxerOpenProfile p;
    // Takes the caller's value only when it is smaller than the cap: 1 MiB stays 1 MiB, while 8
    // MiB, exactly 4 MiB or no value all give 4 MiB.
    p.probesize = callerProbesize && *callerProbesize < kSmallProbesize ? *callerProbesize : kSmallProbesize;
    p.maxAnalyzeDuration = callerMaxAnalyzeDuration && *callerMaxAnalyzeDuration < kSmallAnalyzeDuration
        ? *callerMaxAnalyzeDuration
        : kSmallAnalyzeDuration;
    p.skipStreamInfo = true;
    return p;
}

DemuxerOpenProfile DemuxerOpenProfile::forLoad(std::optional<int64_t> probesize,
                                               std::optional<int64_t> maxAnalyzeDuration)
{
    DemuxerOpenProfile p;
    // A missing limit keeps the default of 50 MiB or 60 s.
    if (probesize) p.probesize = *probesize;
    if (maxAnalyzeDuration) p.maxAnalyzeDuration = *maxAnalyzeDuration;
    return p;
}

} // namespace brisen
