#pragma once

#include "engine/Decoder/CEA608Decoder.h"
#include "engine/Subtitles/Cues/SubtitleCue.h"

extern "C" {
#include <libavutil/rational.h>
}

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

struct AVPacket;

namespace brisen {

// Turns the closed-caption packets a remux producer reads into timed caption cues. The producer
// calls `ingest` on its pump thread; every packet that changed the screen publishes the whole cue
// list with a rising snapshot number through `publish` (which hops to the main thread and drops
// snapshots older than the last one it accepted).
class ClosedCaptionTap {
public:
    struct Timings {
        double provisionalCueSeconds = 12.0; // end of a caption no later command closed
        double reuseWindowSeconds = 0.1;     // same text this close re-opens the earlier cue
        double jumpBackSeconds = 1.0;        // a larger step back in packet time starts over
        double retainSeconds = 180.0;        // cues that ended longer ago than this are pruned
    };
    using Publish = std::function<void(std::vector<SubtitleCue> cues, int64_t seq, int32_t ccStreamIndex)>;

    ClosedCaptionTap(int32_t ccStreamIndex, Publish publish);
    ClosedCaptionTap(int32_t ccStreamIndex, Publish publish, Timings timings);

    int32_t ccStreamIndex() const { return ccStreamIndex_; }
    void ingest(const AVPacket* packet, AVRational timeBase);
    // The next ingested packet starts over (after a seek).
    void requestReset();

private:
    double packetTime(const AVPacket* packet, AVRational timeBase) const;
    void startOver();
    void applyAction(const CEA608Decoder::Action& action, double pts);
    void closeOpenCue(double pts);
    void prune(double pts);
    void publishSnapshot();

    const int32_t ccStreamIndex_;
    const Publish publish_;
    const Timings timings_;

    std::mutex lock_;
    CEA608Decoder decoder_;
    double lastPTS_ = -1.0;
    std::vector<SubtitleCue> cues_; // sorted by start
    std::optional<int64_t> openCueID_;
    int64_t nextID_ = 0;
    int64_t publishSeq_ = 0;
    bool resetRequested_ = false;
};

} // namespace brisen
