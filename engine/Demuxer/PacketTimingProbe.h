#pragma once
// PacketTimingProbe: a diagnostic of a source's video packet timing. It opens the source with a
// named open profile, optionally seeks, reads up to a number of video packets and returns a
// plain-text report: open and seek times, the stream's timing parameters, packet counts,
// timestamp anomalies, histograms of DTS steps and packet durations, and the first packets one
// per line. Every line starts with "[PktDump] ".
//
// run() blocks for the whole open and read; call it off the main thread. It keeps nothing.
#include "engine/Demuxer/DemuxerOpenProfile.h"

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace brisen {

class PacketTimingProbe {
public:
    class ProbeError : public std::runtime_error {
    public:
        enum class Kind { unknownProfile, noVideoStream };
        explicit ProbeError(Kind kind, const std::string& profileName = {});
        Kind kind() const { return kind_; }

    private:
        Kind kind_;
    };

    // "playback", "restartReopen" or "stillExtraction" (exact, case-sensitive); none otherwise.
    static std::optional<DemuxerOpenProfile> profile(const std::string& name);

    // `url`: http(s) URL, file URL or path (disc images included). Seeks only for seekSeconds
    // above 0. Throws ProbeError, or the demuxer's open error.
    static std::string run(const std::string& url, double seekSeconds, int packetCount, const std::string& profileName,
                           int sampleLines);

    // One histogram line: the 8 most frequent values as "valuexcount", most frequent first.
    static std::string histLine(const std::map<std::int64_t, int>& histogram, const std::string& label);

    PacketTimingProbe() = delete;
};

} // namespace brisen
