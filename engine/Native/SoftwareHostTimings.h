#pragma once

#include <chrono>
#include <cstdint>

namespace brisen {

// Every wait and threshold of the software playback host. Defaults are the production values;
// tests shorten them.
struct SoftwareHostTimings {
    using Seconds = std::chrono::duration<double>;

    // Period of the position updates.
    Seconds timeUpdateInterval{0.25};
    // Longest single wait of a loop on the host's condition while paused (a stop, a play or a
    // seek wakes it at once).
    Seconds pausedWaitSlice{0.5};
    // How often a loop asks the display again while it wants no more pictures.
    Seconds readinessPoll{0.005};
    // Longest wait of the recording window's feed loop at the end of what has been recorded.
    Seconds feedIdleWait{0.25};
    // How often the demux loop looks at the clock while the last pictures and sound play out.
    Seconds endPoll{0.05};
    // The end counts as reached this long before the newest time fed.
    double endMarginSeconds = 0.1;
    // Audio packets fed without a single decoded buffer after which video starts the clock.
    int silentAudioPacketLimit = 50;
    // A live source: a step forward of its timestamps this large is a discontinuity even while the
    // clock does not tell (smaller steps count by the clock; any step back counts).
    double discontinuitySeconds = 10.0;
    // Most bytes a seek in a transport stream reads back from its target for the keyframe at or
    // before it; past it the seek lands where FFmpeg's time seek does.
    std::int64_t keyframeLookBackBytes = 24 * 1024 * 1024;
    // Longest read of a whole on-demand transport stream for the joins of recordings in it.
    double joinScanTimeoutSeconds = 30.0;
    // AV1 pictures up to this size (pixels; 1080p) are decoded one frame at a time. Every frame
    // libdav1d decodes beside another holds its own coefficient and block buffers and a picture
    // (about 13 MiB at 1080p, 40 MiB for the three it runs on six threads), while one 1080p
    // frame's rows and filters keep every thread busy enough for real time at no more CPU.
    // Larger pictures keep the decoder's frame parallelism for its throughput.
    std::int64_t serialAV1FramePixels = 1920 * 1088;
};

} // namespace brisen
