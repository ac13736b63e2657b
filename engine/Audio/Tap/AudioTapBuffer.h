#pragma once

#include <cstddef>
#include <vector>

namespace brisen {

// The one format every tapped buffer is in: 32-bit float samples, one channel, 48000 Hz.
struct AudioTapFormat {
    int sampleRate = 48000;
    int channels = 1;
    bool operator==(const AudioTapFormat&) const = default;
};

// One buffer of the audio tap: mono float samples at 48000 Hz, stamped with the time of its first
// sample on the source's timeline.
struct AudioTapBuffer {
    std::vector<float> buffer;
    double sourceTime = 0; // seconds
    // The buffer does not continue the previous one without a gap (the first buffer, a jump,
    // a skipped segment, a re-sync).
    bool discontinuity = false;

    std::size_t frameLength() const { return buffer.size(); }
};

// Decoded tap audio before it is placed on the source's timeline: the segment's own time.
struct AudioTapChunk {
    std::vector<float> buffer;
    double ptsSeconds = 0;
};

} // namespace brisen
