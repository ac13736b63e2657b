#pragma once
// AudioTapProbe: a diagnostic of the native path's audio tap without a player. Over the segment
// source it is handed (a running remux session's store, see SessionTapSource), it lets a
// LoopbackAudioReader decode the audio of the stored segments, collects the tapped samples for
// the requested duration, writes them to a mono 32-bit float WAV file and returns a one-line
// summary ("audiotap: buffers=... pcmSeconds=... discontinuities=... sourceTime=[first ... last]
// wrote=<path>").
//
// The WAV file is created new inside the directory of `outPath`: an existing file (or a
// symbolic link) at that path is never written over, and the write fails instead.
//
// run() blocks the caller (up to `initWaitSeconds` for the init segment, up to three times the
// duration of collecting); call it off the main thread.
#include "engine/Audio/Tap/TapSegmentSource.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace brisen {

class AudioTapProbe {
public:
    class ProbeError : public std::runtime_error {
    public:
        enum class Kind { wavWriteFailed, noSource, noInitSegment };
        ProbeError(Kind kind, const std::string& path = {});
        Kind kind() const { return kind_; }

    private:
        Kind kind_;
    };

    struct Options {
        double initWaitSeconds = 30.0;
        double pollSeconds = 0.5;
    };

    // Throws ProbeError (noSource for a null source).
    static std::string run(const std::shared_ptr<TapSegmentSource>& source, double durationSeconds,
                           const std::string& outPath);
    static std::string run(const std::shared_ptr<TapSegmentSource>& source, double durationSeconds,
                           const std::string& outPath, const Options& options);
    // Writes the WAV file (44-byte header, then the samples as little-endian floats). False when
    // the file exists already, cannot be created or written, or the samples or the rate do not
    // fit the format's 32-bit fields.
    static bool writeFloat32WAV(const std::vector<float>& samples, int sampleRate, const std::string& path);
    // Whether `sampleCount` samples at `sampleRate` fit the format's 32-bit size fields.
    static bool fitsFloat32WAV(std::uint64_t sampleCount, int sampleRate);

    AudioTapProbe() = delete;
};

} // namespace brisen
