/*
 * Drives the native subtitle readers. start() pairs the host's native track rows with cue stores,
 * builds a Run and executes it on a detached thread. Meanwhile the NativeSubtitleReaders object on
 * the main thread keeps the current run, its adopted demuxer and the futures of earlier runs. A
 * Run opens its own demuxer, seeks before the playhead and decodes only its text streams into
 * their stores; unless it reads to the end, it parks when packets run too far ahead. The run
 * thread reaches the readers only through main-thread calls holding a weak pointer, and
 * adoptDemuxer and setCoverageStart act only for the current run.
 */
#include "engine/Subtitles/NativeSubtitleReaders.h"

#include "engine/Decoder/EmbeddedSubtitleDecoder.h"
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Subtitles/MainThreadCall.h"
#include "engine/Support/NumberText.h"
#include "platform/Dispatch/DispatchQueue.h"
#include "platform/Dispatch/Sleep.h"
#include "platform/Dispatch/Spawn.h"
#include "platform/Dispatch/WaitUntil.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace brisen {

namespace {

std::string nativeReadersFlag(bool value) { return value ? "true" : "false"; }

} // namespace

// One reader run: what it reads, and its state on the run thread.
class NativeSubtitleReaders::Run : public std::enable_shared_from_this<NativeSubtitleReaders::Run> {
public:
    // One native track row: the source stream to decode and the store its cues go to.
    struct Pair {
        int32_t streamIndex = -1;
        std::shared_ptr<NativeSubtitleCueStore> store;
    };
    struct Request {
        std::string url;
        std::shared_ptr<IOReader> reader; // custom sources only
        std::optional<std::string> formatHint;
        Demuxer::HeaderMap headers;
        std::vector<Pair> pairs;
        double startAt = 0;
        int32_t videoWidth = 0;
        int32_t videoHeight = 0;
        std::optional<int64_t> probesize;
        std::optional<int64_t> maxAnalyzeDuration;
        std::optional<int64_t> selectTitleID;
        std::optional<int64_t> timelineStart;
        // True reads the whole file without parking and lets finish() mark the stores finished;
        // false starts at the playhead and parks.
        bool readToEOF = false;
    };

    Run(Request request, Timings timings, Demuxer::NetworkSettings network)
        : request_(std::move(request))
        , timings_(timings)
        , network_(std::move(network))
    {
    }

    void cancel() const { token_.cancel(); }
    bool isCancelled() const { return token_.isCancelled(); }
    std::shared_future<void> finished() const { return finished_; }
    void setFinished(std::shared_future<void> finished) { finished_ = std::move(finished); }

    // Blocks this thread on a main-thread call with the readers. The result is empty when they are
    // gone or lifetime was cancelled, so every caller must handle nullopt.
    template <class F>
    auto hop(F fn)
    {
        return callOnMainAndWait(readers_, lifetime_, std::move(fn));
    }

    void execute(std::weak_ptr<NativeSubtitleReaders> readers, plat::CancelToken lifetime)
    {
        readers_ = std::move(readers);
        lifetime_ = std::move(lifetime);
        // Each run gets a fresh demuxer; the readers learn of it only through the adopt hop below,
        // which is what lets cancel() interrupt it.
        demuxer_ = std::make_shared<Demuxer>();
        demuxer_->setNetworkSettings(network_);
        const auto self = shared_from_this();
        // Refused when this run was cancelled or replaced before the hop ran, or when the readers
        // are gone. Nothing was opened then, so only the custom reader is closed and no exit hop
        // is posted.
        const auto adopted = hop(
            [self](NativeSubtitleReaders& r) { return !self->isCancelled() && r.adoptDemuxer(self, self->demuxer_); });
        if (!adopted.value_or(false)) return closeReader();
        // A failed open still posts the exit hop, so the readers drop the demuxer they adopted.
        if (!open()) {
            closeReader();
            return exitStep();
        }
        readFromStart();
        exitStep();
    }

private:
    bool open()
    {
        const auto profile = DemuxerOpenProfile::subtitleSideDemuxer(request_.probesize, request_.maxAnalyzeDuration);
        if (request_.timelineStart) demuxer_->setTimelineStart(*request_.timelineStart);
        try {
            if (request_.reader) {
                demuxer_->open(request_.reader, request_.formatHint, profile, false, request_.selectTitleID,
                               request_.url);
            } else {
                demuxer_->setOpenProfile(profile);
                demuxer_->open(request_.url, request_.headers, false, request_.selectTitleID);
            }
        } catch (const std::exception& e) {
            EngineLog::emit(std::string("[BrisenEngine] native subtitle readers open failed: ") + e.what());
            return false;
        }
        const AVFormatContext* ctx = demuxer_->formatContext();
        // A non-disc source with a known duration gets a seek to half of it; AVFormatContext
        // duration is in microseconds. readFromStart later seeks again to its own target.
        if (ctx && ctx->duration > 0 && demuxer_->discTitles().empty())
            demuxer_->seek(double(ctx->duration) / 1e6 / 2.0);
        return true;
    }

    void readFromStart()
    {
        const auto playhead = hop([](NativeSubtitleReaders& r) { return r.playhead(); });
        // With readToEOF, or when the playhead hop failed, reading begins at the requested start;
        // otherwise it begins at the later of that start and the playhead. Example: startAt 10,
        // playhead 30 and pre-roll 2 give effective 30 and seekTo 28, while startAt 1 clamps
        // seekTo to 0.
        const double effectiveStart =
            request_.readToEOF || !playhead ? request_.startAt : std::max(request_.startAt, *playhead);
        const double seekTo = std::max(effectiveStart - timings_.preRollSeconds, 0.0);
        const auto self = shared_from_this();
        // Reports where coverage begins, only while this run is current. The lambda returns true
        // because the hop needs a non-void result to wrap in std::optional.
        hop([self, seekTo](NativeSubtitleReaders& r) {
            if (!self->isCancelled()) r.setCoverageStart(self, seekTo);
            return true;
        });
        demuxer_->seek(seekTo);
        openDecoders();
        // With no usable text decoder, everything is closed and the read loop skipped; execute
        // still posts the exit hop.
        if (entries_.empty()) return closeAll();
        std::set<int32_t> keep;
        std::string list;
        for (const auto& [index, entry] : entries_) {
            keep.insert(index);
            list += (list.empty() ? "" : ", ") + std::to_string(index);
        }
        // Asks the demuxer to discard every stream except the decoded ones.
        demuxer_->discardAllStreamsExcept(keep);
        EngineLog::emit("[BrisenEngine] native subtitle readers started: streams=[" + list +
                        "] startAt=" + numberText("%.2f", request_.startAt) + "s effectiveStart=" +
                        numberText("%.2f", effectiveStart) + "s seekTo=" + numberText("%.2f", seekTo) + "s");
        readLoop(effectiveStart);
        finish();
    }

    struct Entry {
        std::unique_ptr<EmbeddedSubtitleDecoder> decoder;
        std::shared_ptr<NativeSubtitleCueStore> store;
        // The stream's time base, passed to the decoder with each packet.
        AVRational timeBase{1, 1};
    };

    void openDecoders()
    {
        for (const auto& pair : request_.pairs) {
            AVStream* stream = demuxer_->stream(pair.streamIndex);
            // Bitmap subtitle streams are skipped before any decoder is made. The codec is checked
            // again after make because a probe may only then resolve it.
            if (stream && stream->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE &&
                EmbeddedSubtitleDecoder::isBitmapCodec(stream->codecpar->codec_id))
                continue; // renditions carry text only
            // Only the first unresolved codec triggers the stream-info pass; probed_ keeps later
            // streams from repeating it.
            if (stream && demuxer_->streamCodecUnresolved(pair.streamIndex)) probeStreams();
            auto decoder = stream
                ? EmbeddedSubtitleDecoder::make(stream, request_.videoWidth, request_.videoHeight, false)
                : nullptr;
            if (!decoder) {
                EngineLog::emit("[BrisenEngine] native subtitle decoder open failed for stream=" +
                                std::to_string(pair.streamIndex));
                continue;
            }
            if (EmbeddedSubtitleDecoder::isBitmapCodec(decoder->codecID())) continue;
            entries_[pair.streamIndex] = Entry{std::move(decoder), pair.store, stream->time_base};
        }
    }

    // A side demuxer opens without the stream-info pass; a codec it could not name is looked for
    // once.
    void probeStreams()
    {
        if (probed_) return;
        probed_ = true;
        // Holds the demuxer's access lock while avformat_find_stream_info reads from the shared
        // format context.
        std::lock_guard lock(demuxer_->accessLock());
        if (AVFormatContext* ctx = demuxer_->formatContext()) avformat_find_stream_info(ctx, nullptr);
    }

    void readLoop(double effectiveStart)
    {
        // The playhead that the lead is measured from; it starts at effectiveStart and moves to
        // the playhead each time park returns true.
        double anchor = effectiveStart;
        while (!isCancelled()) {
            DemuxerPacket packet;
            try {
                packet = demuxer_->readPacket();
            } catch (const std::exception& e) {
                EngineLog::emit(std::string("[BrisenEngine] native subtitle readers read failed: ") + e.what());
                return;
            }
            // An empty packet means end of stream, the only exit that lets finish() mark stores
            // finished; a read error returns without setting it.
            if (!packet) {
                reachedEnd_ = true;
                return;
            }
            // The time is taken before the packet is released, for any stream and not only decoded
            // ones.
            const auto time = packetTime(*packet);
            auto entry = entries_.find(packet->stream_index);
            if (entry != entries_.end()) take(entry->second, *packet);
            packet.reset();
            // Example with anchor 30 and window 90: a packet at 125 parks until the playhead
            // reaches 35 or more. A packet without a time never parks.
            if (!request_.readToEOF && time && anchor + timings_.windowSeconds < *time && !park(*time, anchor)) return;
        }
    }

    std::optional<double> packetTime(const AVPacket& packet)
    {
        // Time bases are cached per stream index; an unknown stream caches {0,1}, which yields no
        // time.
        auto cached = timeBases_.find(packet.stream_index);
        if (cached == timeBases_.end()) {
            const AVStream* stream = demuxer_->stream(packet.stream_index);
            cached = timeBases_.emplace(packet.stream_index, stream ? stream->time_base : AVRational{0, 1}).first;
        }
        const AVRational tb = cached->second;
        // pts is preferred, with dts as fallback; with time base 1/1000, a pts of 5000 gives 5.0
        // seconds.
        const int64_t ts = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
        if (ts == AV_NOPTS_VALUE || tb.num < 1 || tb.den < 1) return std::nullopt;
        return double(tb.num) * double(ts) / double(tb.den);
    }

    void take(Entry& entry, const AVPacket& packet)
    {
        auto event = entry.decoder->decode(&packet, entry.timeBase.num, entry.timeBase.den);
        // A packet that decodes to nothing, or to an event without cues, changes no store and
        // posts nothing.
        if (!event || event->cues.empty()) return;
        totalCues_ += static_cast<int64_t>(event->cues.size());
        entry.store->append(event->cues);
        // The store can stay empty when every cue was an image or had unusable times; no
        // availability is reported then.
        if (entry.store->cueCount() == 0) return;
        auto self = shared_from_this();
        // Posted rather than hopped, so the read loop never waits on the main thread; cancellation
        // is checked again there.
        plat::DispatchQueue::main().async([readers = readers_, self] {
            if (auto r = readers.lock(); r && !self->isCancelled()) r->storeReceivedCues(self);
        });
    }

    // Waits while the packet lies beyond the window; false when cancelled or the readers went.
    bool park(double time, double& anchor)
    {
        for (;;) {
            const auto playhead = hop([](NativeSubtitleReaders& r) { return r.playhead(); });
            // No playhead means the readers are gone or lifetime ended.
            if (!playhead) return false;
            // Resumes once the packet lies within the window of the playhead, and moves the anchor
            // to the playhead.
            if (time <= *playhead + timings_.windowSeconds) {
                anchor = *playhead;
                return true;
            }
            // Logged once per run.
            if (!parkedLogged_) {
                parkedLogged_ = true;
                EngineLog::emit("[BrisenEngine] native subtitle readers parked: demuxPos=" + numberText("%.1f", time) +
                                "s playhead=" + numberText("%.1f", *playhead) + "s");
            }
            // Sleeps one recheck interval; a cancelled token ends the wait and the run.
            if (!plat::waitUntil(std::chrono::steady_clock::now() + timings_.parkedRecheck, token_)) return false;
        }
    }

    void finish()
    {
        const bool cancelled = isCancelled();
        // Stores are marked finished only after a whole-file read that reached the end without
        // being cancelled.
        if (request_.readToEOF && !cancelled && reachedEnd_)
            for (const auto& pair : request_.pairs) pair.store->markFinished();
        EngineLog::emit("[BrisenEngine] native subtitle readers exited (cancelled=" + nativeReadersFlag(cancelled) +
                        ") totalCues=" + std::to_string(totalCues_) +
                        " readToEOF=" + nativeReadersFlag(request_.readToEOF));
        closeAll();
    }

    void closeAll()
    {
        entries_.clear();
        demuxer_->close();
        closeReader();
    }

    void closeReader()
    {
        if (request_.reader) request_.reader->close();
    }

    void exitStep()
    {
        // The demuxer is held weakly so this hop does not keep it alive. It still locks while the
        // readers hold it, and runExited then drops the readers' reference only if it is this
        // run's.
        plat::DispatchQueue::main().async([readers = readers_, demuxer = std::weak_ptr<Demuxer>(demuxer_)] {
            auto r = readers.lock();
            auto d = demuxer.lock();
            if (r && d) r->runExited(d);
        });
    }

    Request request_;
    const Timings timings_;
    const Demuxer::NetworkSettings network_;
    plat::CancelToken token_;
    std::shared_future<void> finished_;
    std::weak_ptr<NativeSubtitleReaders> readers_;
    plat::CancelToken lifetime_;
    std::shared_ptr<Demuxer> demuxer_;
    std::map<int32_t, Entry> entries_;
    std::map<int, AVRational> timeBases_;
    int64_t totalCues_ = 0;
    bool reachedEnd_ = false;
    bool parkedLogged_ = false;
    bool probed_ = false;
};

// Built as a shared_ptr because run threads and the deferral reach it through weak_from_this.
std::shared_ptr<NativeSubtitleReaders> NativeSubtitleReaders::make(NativeSubtitleReaderHost& host, Timings timings,
                                                                   Demuxer::NetworkSettings network,
                                                                   plat::Scheduler& scheduler)
{
    return std::shared_ptr<NativeSubtitleReaders>(
        new NativeSubtitleReaders(host, timings, std::move(network), scheduler));
}

NativeSubtitleReaders::NativeSubtitleReaders(NativeSubtitleReaderHost& host, Timings timings,
                                             Demuxer::NetworkSettings network, plat::Scheduler& scheduler)
    : host_(host)
    , timings_(timings)
    , network_(std::move(network))
    , scheduler_(scheduler)
{
}

NativeSubtitleReaders::~NativeSubtitleReaders()
{
    // Cancelling lifetime first ends any hop a run thread is blocked in, so the wait below cannot
    // deadlock with a run waiting on this thread.
    lifetime_.cancel();
    deferral_.cancel();
    if (task_) task_->cancel();
    if (demuxer_) demuxer_->interrupt();
    // Waits on every recorded run end, so no run thread outlives the object.
    for (auto& end : runEnds_) end.wait();
}

void NativeSubtitleReaders::start(const std::string& url, const Stores& stores, bool readToEOF,
                                  std::optional<double> startAtSeconds)
{
    // Any earlier run is cancelled first, even when this call then returns without starting one.
    cancel();
    runToEOF_ = readToEOF;
    Run::Request request;
    const auto rows = host_.nativeSubtitleRowStreams();
    // Row i pairs with stores[i]. Rows past either list, rows without a stream, indexes outside
    // int32 and null stores are skipped.
    for (size_t i = 0; i < rows.size() && i < stores.size(); ++i) {
        const auto& index = rows[i];
        if (!index || *index < 0 || *index > std::numeric_limits<int32_t>::max() || !stores[i]) continue;
        request.pairs.push_back({static_cast<int32_t>(*index), stores[i]});
    }
    if (request.pairs.empty()) return;
    const SubtitleSourceState source = host_.subtitleSource();
    if (source.isCustomSource) {
        // A custom source needs an independent reader of its own; without one, nothing starts.
        request.reader = source.customReader ? source.customReader->makeIndependentReader() : nullptr;
        if (!request.reader) return;
    }
    request.url = url;
    request.headers = source.options.httpHeaders;
    request.formatHint = source.customFormatHint;
    // Sizes below 1 fall back to the timing defaults.
    request.videoWidth = source.videoWidth >= 1 ? source.videoWidth : timings_.fallbackVideoWidth;
    request.videoHeight = source.videoHeight >= 1 ? source.videoHeight : timings_.fallbackVideoHeight;
    // Without an explicit start, the host's playhead is used.
    request.startAt = startAtSeconds.value_or(host_.sourceTime());
    request.probesize = source.options.probesize;
    request.maxAnalyzeDuration = source.options.maxAnalyzeDuration;
    request.selectTitleID = source.activeDiscTitleID;
    request.timelineStart = source.timelineStart;
    request.readToEOF = readToEOF;

    auto run = std::make_shared<Run>(std::move(request), timings_, network_);
    auto done = std::make_shared<std::promise<void>>();
    run->setFinished(done->get_future().share());
    // Ends already reached are pruned before the new one is added, so the list holds only runs
    // that may still be live.
    runEnds_.erase(std::remove_if(runEnds_.begin(), runEnds_.end(),
                                  [](const auto& end) {
                                      return end.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
                                  }),
                   runEnds_.end());
    runEnds_.push_back(run->finished());
    task_ = run;
    // The thread owns run and drops it before signalling done, so waiters on runEnds_ see the
    // thread's reference released.
    std::thread([run, weak = weak_from_this(), lifetime = lifetime_, done]() mutable {
        pthread_setname_np(pthread_self(), "engine.natsubs");
        run->execute(std::move(weak), std::move(lifetime));
        run.reset();
        done->set_value();
    }).detach();
}

void NativeSubtitleReaders::cancel()
{
    // A cancelled run's coverage no longer applies.
    coverageStart_.reset();
    deferral_.cancel();
    // Replaced by an empty handle so a later cancel has nothing to act on.
    deferral_ = {};
    if (task_) task_->cancel();
    // Dropping task_ makes adoptDemuxer and setCoverageStart refuse the old run.
    task_.reset();
    // Wakes a read blocked in the network or in a custom reader; the run closes the demuxer.
    if (demuxer_) demuxer_->interrupt();
    demuxer_.reset();
    runToEOF_ = false;
}

void NativeSubtitleReaders::startLazyWhenIdle()
{
    // Does nothing while a run is current or before params were stored.
    if (task_ || !params_) return;
    if (!host_.nativeSessionRestarting()) {
        start(params_->url, params_->stores, false);
        return;
    }
    deferral_.cancel();
    // While a producer restart is in flight, polls until it settles or the deadline passes, then
    // starts anyway.
    deferral_ = plat::spawn([weak = weak_from_this(), this](plat::CancelToken token) -> QCoro::Task<> {
        auto& scheduler = scheduler_;
        const auto deadline = scheduler.clock().now() + timings_.restartSettleDeadline;
        const auto poll = timings_.restartSettlePoll;
        while (scheduler.clock().now() < deadline) {
            auto self = weak.lock();
            if (!self || token.isCancelled()) co_return;
            if (!host_.nativeSessionRestarting()) break;
            // The strong reference is released before sleeping, so the coroutine does not keep the
            // readers alive between polls.
            self.reset();
            if (!co_await plat::sleep(poll, token, scheduler)) co_return;
        }
        auto self = weak.lock();
        if (!self || token.isCancelled()) co_return;
        startDeferred();
    });
}

void NativeSubtitleReaders::startDeferred()
{
    if (task_ || !params_) return;
    EngineLog::emit("[BrisenEngine] deferred native subtitle readers starting (restart settled)");
    // The deferral is this very task; keep it from being cancelled by the start.
    deferral_ = {};
    start(params_->url, params_->stores, false);
}

std::shared_future<void> NativeSubtitleReaders::lastRunFinished() const
{
    // Returns the most recent run's end, or an already ready future when no run was recorded.
    if (!runEnds_.empty()) return runEnds_.back();
    std::promise<void> ready;
    ready.set_value();
    return ready.get_future().share();
}

bool NativeSubtitleReaders::adoptDemuxer(const std::shared_ptr<Run>& run, const std::shared_ptr<Demuxer>& demuxer)
{
    // Only the current run may hand over its demuxer.
    if (task_ != run) return false;
    demuxer_ = demuxer;
    return true;
}

void NativeSubtitleReaders::setCoverageStart(const std::shared_ptr<Run>& run, double seconds)
{
    if (task_ == run) coverageStart_ = seconds;
}

// The run argument is unused; the posting lambda has already checked cancellation.
void NativeSubtitleReaders::storeReceivedCues(const std::shared_ptr<Run>&)
{
    host_.setNativeSubtitleRenditionAvailable(true);
}

void NativeSubtitleReaders::runExited(const std::shared_ptr<Demuxer>& demuxer)
{
    if (demuxer_ == demuxer) demuxer_.reset();
}

} // namespace brisen
