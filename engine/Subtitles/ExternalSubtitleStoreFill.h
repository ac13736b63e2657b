#pragma once

#include "engine/Decoder/SubtitleDecoder.h"
#include "engine/Subtitles/Cues/SubtitleCue.h"
#include "platform/Dispatch/CancelToken.h"

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace brisen {

// Fills the native cue stores of external subtitle tracks, so the system player can offer them as
// renditions: each job's file is decoded whole (plain text) and its cues appended to the job's
// store, one job after another on a thread of its own ("engine.subfill"). A store is marked
// finished only when its file was read to the end: a failed open, a read error that cut the file
// or a cancellation leave it unfinished, so a cut file is never served as complete. A failure is
// logged and the next job goes on.
//
// cancel() from any thread; the destructor cancels and waits for the thread.
class ExternalSubtitleStoreFill {
public:
    struct Job {
        std::string url;
        std::map<std::string, std::string> headers;
        // Called on the fill's thread; the store takes its own lock.
        std::function<void(const std::vector<SubtitleCue>&)> append;
        std::function<void()> markFinished;
    };

    static std::unique_ptr<ExternalSubtitleStoreFill> start(std::vector<Job> jobs,
                                                            SubtitleDecoder::Options options = {});
    ~ExternalSubtitleStoreFill();

    void cancel() const { token_.cancel(); }
    // Blocks until every job ran or the fill was cancelled.
    void waitFinished() const { finished_.wait(); }

private:
    ExternalSubtitleStoreFill() = default;
    plat::CancelToken token_;
    std::shared_future<void> finished_;
};

} // namespace brisen
