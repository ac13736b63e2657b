// Probes each file named on the command line (open, stream analysis, probe fields, close) and
// prints one line per file, as ffprobe -show_streams -show_format would be asked to.
#include "engine/Demuxer/SourceProber.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>
#include <exception>

namespace {

const char* formatName(brisen::VideoFormat format)
{
    switch (format) {
    case brisen::VideoFormat::sdr: return "sdr";
    case brisen::VideoFormat::hdr10: return "hdr10";
    case brisen::VideoFormat::hdr10Plus: return "hdr10Plus";
    case brisen::VideoFormat::dolbyVision: return "dolbyVision";
    case brisen::VideoFormat::hlg: return "hlg";
    }
    return "?";
}

} // namespace

int main(int argc, char** argv)
{
    // As quiet as `ffprobe -v error`.
    av_log_set_level(AV_LOG_ERROR);
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        try {
            const auto probe = brisen::SourceProber::probe(argv[i], brisen::LoadOptions{});
            std::printf("%s: %s %dx%d %s %.3f fps %.3f s, %zu audio, %zu subtitle\n", argv[i],
                        probe.videoCodecName.value_or("-").c_str(), probe.videoWidth, probe.videoHeight,
                        formatName(probe.videoFormat), probe.videoFrameRate.value_or(0), probe.durationSeconds,
                        probe.audioTracks.size(), probe.subtitleTracks.size());
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s: %s\n", argv[i], error.what());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
