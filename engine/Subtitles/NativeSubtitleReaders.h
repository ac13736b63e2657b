#pragma once

#include "engine/Demuxer/Demuxer.h"
#include "engine/Subtitles/NativeSubtitleCueStore.h"
#include "engine/Subtitles/NativeSubtitleReaderHost.h"
#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/Scheduler.h"
#include "platform/Dispatch/TaskHandle.h"

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brisen {

// The native readers' positions, window and waits; the defaults are the production values.
struct NativeSubtitleReaderTimings {
    // Seek this far before the effective start.
    double preRollSeconds = 2.0;
    // Windowed runs read at most this far ahead of the playhead ...
    double windowSeconds = 300.0;
    // ... and look at the playhead again this often while parked.
    std::chrono::milliseconds parkedRecheck{500};
    // A lazy start waits at most this long for a producer restart to settle, looking this often.
    std::chrono::milliseconds restartSettleDeadline{30000};
    std::chrono::milliseconds restartSettlePoll{250};
    // Canvas for bitmap decoders when the source's video size is unknown.
    int fallbackVideoWidth = 1920;
    int fallbackVideoHeight = 1080;
};

// The native subtitle readers: a subtitle-only second demuxer over the playing source, run on a
// thread of its own ("engine.natsubs"), that decodes every embedded text subtitle stream with a
// rendition row and appends its cues to that row's cue store, so the session's WebVTT renditions
// have cues beyond the stretch the remux pump is working on. A run either reads to the end of
// the source and then marks its stores finished (only when it reached the end: a read error or a
// cancel leaves them unfinished, so a partial rendition is never served as complete), or reads
// in a window ahead of the playhead, parking while the playhead catches up.
//
// Threads: every member is called on the main thread. The run thread comes back to the main
// thread for every look at the host, re-checking that it was not cancelled and that the readers
// still exist; a cancel wakes a read blocked in the network or a custom reader at once. The
// destructor cancels the run and waits for it to end.
class NativeSubtitleReaders : public std::enable_shared_from_this<NativeSubtitleReaders> {
public:
    using Stores = std::vector<std::shared_ptr<NativeSubtitleCueStore>>;
    using Timings = NativeSubtitleReaderTimings;

    // What a lazy start or a re-anchor needs to start readers again.
    struct Params {
        std::string url;
        Stores stores; // in row order
    };

    static std::shared_ptr<NativeSubtitleReaders> make(NativeSubtitleReaderHost& host, Timings timings = {},
                                                       Demuxer::NetworkSettings network = {},
                                                       plat::Scheduler& scheduler = plat::Scheduler::system());
    ~NativeSubtitleReaders();
    NativeSubtitleReaders(const NativeSubtitleReaders&) = delete;
    NativeSubtitleReaders& operator=(const NativeSubtitleReaders&) = delete;

    // Set by the load road; cleared by a new load and by a stop.
    void setParams(std::optional<Params> params) { params_ = std::move(params); }
    const std::optional<Params>& params() const { return params_; }

    // Cancels any readers and starts a run over `url` for every row fed by an embedded stream
    // that has a store in `stores`. `startAtSeconds` none: from the playhead. No run starts
    // without such a row, or for a custom source that cannot be read a second time.
    void start(const std::string& url, const Stores& stores, bool readToEOF,
               std::optional<double> startAtSeconds = std::nullopt);
    // Stops running or deferred readers; the stores keep what was read.
    void cancel();
    // Starts windowed readers from the parameters at the playhead unless readers exist; while
    // the session restarts, waits (bounded) for the restart to settle first.
    void startLazyWhenIdle();

    // The last started run (kept after it ended, cleared by cancel()).
    bool hasRun() const { return task_ != nullptr; }
    bool runToEOF() const { return runToEOF_; }
    // Source seconds from which the last run covers the stores (its seek point); cleared by
    // cancel().
    std::optional<double> coverageStart() const { return coverageStart_; }
    // The run's side demuxer while it is open.
    std::shared_ptr<Demuxer> demuxer() const { return demuxer_; }
    bool isDeferring() const { return !deferral_.isFinished(); }
    // Ends when the last started run has ended (ready at once without one).
    std::shared_future<void> lastRunFinished() const;

    // Steps of a run (main thread), public for the run's hops.
    class Run;
    bool adoptDemuxer(const std::shared_ptr<Run>& run, const std::shared_ptr<Demuxer>& demuxer);
    void setCoverageStart(const std::shared_ptr<Run>& run, double seconds);
    void storeReceivedCues(const std::shared_ptr<Run>& run);
    void runExited(const std::shared_ptr<Demuxer>& demuxer);
    double playhead() const { return host_.sourceTime(); }

private:
    NativeSubtitleReaders(NativeSubtitleReaderHost& host, Timings timings, Demuxer::NetworkSettings network,
                          plat::Scheduler& scheduler);
    void startDeferred();

    NativeSubtitleReaderHost& host_;
    const Timings timings_;
    const Demuxer::NetworkSettings network_;
    plat::Scheduler& scheduler_;
    plat::CancelToken lifetime_;
    std::optional<Params> params_;
    std::shared_ptr<Run> task_;
    std::shared_ptr<Demuxer> demuxer_;
    bool runToEOF_ = false;
    std::optional<double> coverageStart_;
    plat::TaskHandle deferral_;
    // Ends of every run started, waited for by the destructor.
    std::vector<std::shared_future<void>> runEnds_;
};

} // namespace brisen
