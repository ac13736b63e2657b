#pragma once

#include "engine/Demuxer/Demuxer.h"
#include "engine/IO/IOReader.h"
#include "engine/Subtitles/EmbeddedSubtitleReaderTimings.h"
#include "engine/Subtitles/SubtitleChannel.h"
#include "platform/Dispatch/CancelToken.h"

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace brisen {

class SubtitleChannels;

// One run of the embedded subtitle reader of a channel, on a thread of its own ("engine.subs"):
// it waits for the channel's previous reader to end, takes over the channel's side demuxer when
// it serves the same source (else opens a new one, subtitle stream only, small probe), seeks
// near the playhead, decodes the stream's packets and hands them to the main thread in batches,
// staying at most the lead ahead of the playhead (parked meanwhile). Cancelled, it leaves its
// demuxer to the next reader of the same source; ended by itself, it closes it.
//
// cancel() from any thread; the thread never blocks the main thread and never touches the
// channels but through main-thread hops that re-check both.
class EmbeddedSubtitleReaderTask {
public:
    struct Request {
        std::string url;
        std::shared_ptr<IOReader> independentReader; // custom sources only
        std::optional<std::string> formatHint;
        std::map<std::string, std::string> headers;
        int32_t streamIndex = -1;
        double startAt = 0;
        int32_t videoWidth = 0;
        int32_t videoHeight = 0;
        bool preserveASSMarkup = false;
        std::optional<int64_t> probesize;
        std::optional<int64_t> maxAnalyzeDuration;
        std::optional<int64_t> selectTitleID;
        std::optional<int64_t> timelineStart; // Demuxer::setTimelineStart of a new side demuxer
        SubtitleChannel channel = SubtitleChannel::primary;
        std::optional<std::string> reuseKey;
        Demuxer::NetworkSettings network{};
    };

    // Starts the run at once; `previous` (the channel's reader before this one) is cancelled and
    // awaited by the new thread before it does anything.
    static std::shared_ptr<EmbeddedSubtitleReaderTask> start(std::weak_ptr<SubtitleChannels> channels,
                                                             plat::CancelToken lifetime, Request request,
                                                             std::shared_ptr<EmbeddedSubtitleReaderTask> previous,
                                                             EmbeddedSubtitleReaderTimings timings);
    ~EmbeddedSubtitleReaderTask();

    void cancel() const { token_.cancel(); }
    bool isCancelled() const { return token_.isCancelled(); }
    const plat::CancelToken& token() const { return token_; }
    // Blocks until the run has ended and cleaned up.
    void waitFinished() const { finished_.wait(); }
    bool isFinished() const;
    std::shared_future<void> finished() const { return finished_; }

private:
    EmbeddedSubtitleReaderTask() = default;
    plat::CancelToken token_;
    std::shared_future<void> finished_;
};

} // namespace brisen
