#pragma once

#include <chrono>
#include <cstddef>

namespace brisen {

// The embedded subtitle reader's positions, batches and lead; the defaults are the production
// values.
struct EmbeddedSubtitleReaderTimings {
    // Seek this far before the effective start.
    double preRollSeconds = 2.0;
    // Hand a batch to the main thread at this many events, or when it spans this much media.
    std::size_t batchEvents = 128;
    double batchSpanSeconds = 0.5;
    // Park when a packet lies further than this ahead of the playhead ...
    double leadSeconds = 90.0;
    // ... and look at the playhead again this often while parked.
    std::chrono::milliseconds parkedRecheck{500};
    // Video size assumed when the source's is unknown.
    int fallbackVideoWidth = 1920;
    int fallbackVideoHeight = 1080;
};

} // namespace brisen
