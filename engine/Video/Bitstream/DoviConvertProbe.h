#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

namespace brisen {

struct DoviConvertProbeResult {
    int64_t packetsProcessed = 0; // video packets seen
    int64_t conversions = 0;      // packets the converter accepted
    int64_t failures = 0;         // packets it rejected
    std::string outputPath;
    bool videoStreamFound = false;
    bool operator==(const DoviConvertProbeResult&) const = default;
};

class DoviConvertProbeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A diagnostic: runs the profile 7 to 8.1 packet conversion over a whole source and writes the
// converted video as an HEVC Annex B elementary stream (the record's parameter sets first). The
// source opens through the engine's demuxer with its standard profile: http(s) with the given
// headers, disc images, local files.
// The output is created as `outputName` directly inside `outputDirectory`: a name with a path
// separator, "." or "..", an existing file or a symbolic link in its place is refused, so the
// probe never writes outside the folder it was given or over anything already there.
// Blocking; any thread. Open errors propagate as DemuxerError; DoviConvertProbeError when the
// output cannot be created; a file without video writes nothing and reports no video stream.
class DoviConvertProbe {
public:
    static DoviConvertProbeResult run(const std::string& url, const std::map<std::string, std::string>& httpHeaders,
                                      const std::filesystem::path& outputDirectory, const std::string& outputName);

    DoviConvertProbe() = delete;
};

} // namespace brisen
