/*
 * Reads one embedded subtitle stream on its own detached thread and feeds the decoded events to
 * the subtitle channels. start first cancels and waits out any previous task, then runs a
 * ReaderRun. ReaderRun gets a side demuxer from the channels, opens it unless it was reused, seeks
 * a little before the playhead and builds a decoder. It then reads packets, batching decoded
 * events, and parks while it is too far ahead of the playhead. Every touch of SubtitleChannels
 * goes through callOnMainAndWait with the channels' weak pointer and the lifetime token. At the
 * end the channels decide whether the demuxer is kept for reuse or closed.
 */
#include "engine/Subtitles/EmbeddedSubtitleReaderTask.h"

#include "engine/Decoder/EmbeddedSubtitleDecoder.h"
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Subtitles/MainThreadCall.h"
#include "engine/Support/NumberText.h"
#include "engine/Subtitles/SubtitleChannels.h"
#include "platform/Dispatch/DispatchQueue.h"
#include "platform/Dispatch/WaitUntil.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace brisen {

namespace {

using SubtitleEvent = EmbeddedSubtitleDecoder::SubtitleEvent;
using Acquisition = std::pair<std::shared_ptr<Demuxer>, bool>;

// Uses pts, or dts when pts is missing. A non-positive numerator or denominator gives nothing,
// which also covers the {0,0} stored for unknown streams. Example: pts 90000 in 1/90000 is 1.0 s.
std::optional<double> packetSeconds(const AVPacket& packet, AVRational timeBase)
{
    const int64_t ts = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    if (ts == AV_NOPTS_VALUE || timeBase.num < 1 || timeBase.den < 1) return std::nullopt;
    return double(timeBase.num) * double(ts) / double(timeBase.den);
}

std::string flag(bool value) { return value ? "true" : "false"; }

// One reader run with its state; every step that touches the channels hops to the main thread.
class ReaderRun {
public:
    ReaderRun(std::weak_ptr<SubtitleChannels> channels, plat::CancelToken lifetime, plat::CancelToken token,
              EmbeddedSubtitleReaderTask::Request request, EmbeddedSubtitleReaderTimings timings)
        : channels_(std::move(channels))
        , lifetime_(std::move(lifetime))
        , token_(std::move(token))
        , request_(std::move(request))
        , timings_(timings)
    {
    }

    void run()
    {
        // Nothing has been acquired yet, so only a caller-supplied reader needs closing.
        if (token_.isCancelled() || channels_.expired()) return closeIndependentReader();
        if (!acquire()) return closeIndependentReader();
        // From here on a demuxer is held, so every exit goes through cleanUp, which lets the
        // channels keep or drop it.
        if (token_.isCancelled()) return cleanUp();
        if (!reused_ && !open()) return cleanUp();
        const auto playhead = mainPlayhead();
        // Example: startAt 10, playhead 42 and preRollSeconds 5 give effectiveStart 42 and seekTo
        // 37. A negative result is clamped to 0.
        const double effectiveStart = playhead ? std::max(request_.startAt, *playhead) : request_.startAt;
        const double seekTo = std::max(0.0, effectiveStart - timings_.preRollSeconds);
        demuxer_->seek(seekTo);
        if (!reused_) probeUnresolvedCodec();
        if (!makeDecoder() || !acceptCodec()) return cleanUp();
        // Only the requested stream is kept. readLoop still checks each packet's stream index
        // before decoding.
        demuxer_->discardAllStreamsExcept({request_.streamIndex});
        logStart(effectiveStart, seekTo);
        hop([this](SubtitleChannels& c) {
            if (!token_.isCancelled()) c.setChannelLoading(request_.channel, false);
            return true;
        });
        readLoop(effectiveStart);
        flush();
        EngineLog::emit("[BrisenEngine] embedded subtitle reader exited (cancelled=" + flag(token_.isCancelled()) +
                        ") packetsRead=" + std::to_string(packetsRead_) + " subtitlePackets=" +
                        std::to_string(subtitlePackets_) + " cuesEmitted=" + std::to_string(cuesEmitted_));
        cleanUp();
    }

private:
    template <class F>
    auto hop(F fn) -> decltype(callOnMainAndWait(std::weak_ptr<SubtitleChannels>(), plat::CancelToken(), std::move(fn)))
    {
        // Results come back wrapped once more. acquire treats an empty outer value as failure, and
        // cleanUp reads an empty one as "do not keep".
        return callOnMainAndWait(channels_, lifetime_, std::move(fn));
    }

    bool acquire()
    {
        const bool independent = request_.independentReader != nullptr;
        auto acquired = hop([this, independent](SubtitleChannels& c) {
            auto a = c.acquireSideDemuxer(request_.channel, request_.reuseKey, independent, token_);
            return a ? std::optional<Acquisition>(Acquisition{a->demuxer, a->reused}) : std::nullopt;
        });
        // Fails both when the hop yields nothing and when the channels handed out no demuxer.
        if (!acquired || !*acquired) return false;
        demuxer_ = (*acquired)->first;
        reused_ = (*acquired)->second;
        return true;
    }

    bool open()
    {
        const auto profile = DemuxerOpenProfile::subtitleSideDemuxer(request_.probesize, request_.maxAnalyzeDuration);
        if (request_.timelineStart) demuxer_->setTimelineStart(*request_.timelineStart);
        // Any exception from the network settings or from open is logged and reported as failure.
        // The loading flag is cleared before run moves on to cleanUp.
        try {
            demuxer_->setNetworkSettings(request_.network);
            if (request_.independentReader) {
                demuxer_->open(request_.independentReader, request_.formatHint, profile, false, request_.selectTitleID,
                               request_.url);
            } else {
                demuxer_->setOpenProfile(profile);
                demuxer_->open(request_.url, request_.headers, false, request_.selectTitleID);
            }
        } catch (const std::exception& e) {
            EngineLog::emit(std::string("[BrisenEngine] embedded subtitle open failed: ") + e.what());
            clearLoading();
            return false;
        }
        // The channels learn of the demuxer only after open has succeeded.
        hop([this](SubtitleChannels& c) {
            c.sideDemuxerOpened(request_.channel, demuxer_, request_.reuseKey);
            return true;
        });
        const AVFormatContext* ctx = demuxer_->formatContext();
        if (ctx && ctx->duration > 0 && demuxer_->discTitles().empty())
            demuxer_->seek(double(ctx->duration) / 1e6 / 2.0);
        return true;
    }

    void probeUnresolvedCodec()
    {
        if (!demuxer_->streamCodecUnresolved(request_.streamIndex)) return;
        // Holds the demuxer's access lock while avformat_find_stream_info reads from the shared
        // format context.
        std::lock_guard lock(demuxer_->accessLock());
        if (AVFormatContext* ctx = demuxer_->formatContext()) avformat_find_stream_info(ctx, nullptr);
    }

    bool makeDecoder()
    {
        AVStream* stream = demuxer_->stream(request_.streamIndex);
        // A missing stream leaves decoder_ empty, so the failure path below covers it. timeBase_
        // is set only when a decoder exists.
        if (stream)
            decoder_ = EmbeddedSubtitleDecoder::make(stream, request_.videoWidth, request_.videoHeight,
                                                     request_.preserveASSMarkup);
        if (decoder_) {
            timeBase_ = stream->time_base;
            return true;
        }
        EngineLog::emit("[BrisenEngine] embedded subtitle decoder open failed for stream=" +
                        std::to_string(request_.streamIndex));
        clearLoading();
        return false;
    }

    // The secondary channel shows text only.
    bool acceptCodec()
    {
        if (request_.channel != SubtitleChannel::secondary ||
            !EmbeddedSubtitleDecoder::isBitmapCodec(decoder_->codecID()))
            return true;
        EngineLog::emit("[BrisenEngine] secondary subtitle rejected: bitmap codec=" +
                        std::to_string(decoder_->codecID()) + " not supported as companion track");
        // The secondary channel's loading and active flags are both cleared here, but only when
        // the run has not been cancelled.
        hop([this](SubtitleChannels& c) {
            if (token_.isCancelled()) return false;
            c.isLoadingSecondarySubtitles.set(false);
            c.isSecondarySubtitleActive.set(false);
            return true;
        });
        return false;
    }

    void logStart(double effectiveStart, double seekTo) const
    {
        const AVFormatContext* ctx = demuxer_->formatContext();
        const AVStream* sub = demuxer_->stream(request_.streamIndex);
        const int videoIndex =
            av_find_best_stream(const_cast<AVFormatContext*>(ctx), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVStream* video = videoIndex >= 0 ? ctx->streams[videoIndex] : nullptr;
        const AVRational vtb = video ? video->time_base : AVRational{1, 1};
        auto ts = [](int64_t v) { return std::to_string(v == AV_NOPTS_VALUE ? 0 : v); };
        EngineLog::emit("[BrisenEngine] embedded subtitle reader started: stream=" +
                        std::to_string(request_.streamIndex) + " startAt=" + numberText("%.2f", request_.startAt) +
                        "s effectiveStart=" + numberText("%.2f", effectiveStart) +
                        "s seekTo=" + numberText("%.2f", seekTo) + "s codec=" + std::to_string(decoder_->codecID()) +
                        " subTb=" + std::to_string(sub->time_base.num) + "/" + std::to_string(sub->time_base.den) +
                        " subStart=" + ts(sub->start_time) + " videoTb=" + std::to_string(vtb.num) + "/" +
                        std::to_string(vtb.den) + " videoStart=" + ts(video ? video->start_time : 0) +
                        " format.start_time=" + ts(ctx ? ctx->start_time : 0) + "us");
    }

    void readLoop(double effectiveStart)
    {
        // The reference playhead is refreshed only inside park; between parks the lead is measured
        // from the last value seen.
        double playheadRef = effectiveStart;
        for (;;) {
            if (token_.isCancelled()) return;
            DemuxerPacket packet;
            try {
                packet = demuxer_->readPacket();
            } catch (const std::exception&) {
                return;
            }
            // An empty packet or a read exception ends the loop. run then flushes whatever is
            // still pending.
            if (!packet) return;
            ++packetsRead_;
            const auto time = packetTime(*packet);
            if (packet->stream_index == request_.streamIndex) take(*packet, time);
            // The packet is released before a possible park, so it is not held while waiting.
            packet.reset();
            // A batch is sent once it holds batchEvents events, or once the packet times since the
            // batch's first event span batchSpanSeconds.
            if (!pending_.empty() &&
                (pending_.size() >= timings_.batchEvents ||
                 (time && batchStart_ && *time - *batchStart_ >= timings_.batchSpanSeconds)))
                flush();
            // Packets of every stream advance the clock. Example: with leadSeconds 30 and a
            // reference of 100, a packet at 131 parks the reader.
            if (time && *time > playheadRef + timings_.leadSeconds && !park(*time, playheadRef)) return;
        }
    }

    std::optional<double> packetTime(const AVPacket& packet)
    {
        auto cached = timeBases_.find(packet.stream_index);
        if (cached == timeBases_.end()) {
            const AVStream* stream = demuxer_->stream(packet.stream_index);
            // A stream the demuxer does not know is cached as {0,0}, so its packets never get a
            // time.
            cached = timeBases_.emplace(packet.stream_index, stream ? stream->time_base : AVRational{0, 0}).first;
        }
        return packetSeconds(packet, cached->second);
    }

    void take(const AVPacket& packet, std::optional<double> time)
    {
        ++subtitlePackets_;
        auto event = decoder_->decode(&packet, timeBase_.num, timeBase_.den);
        if (!event) return;
        cuesEmitted_ += static_cast<int64_t>(event->cues.size());
        if (!firstCueLogged_ && !event->cues.empty()) {
            firstCueLogged_ = true;
            EngineLog::emit("[BrisenEngine] subtitle first cue: pktPTS=" + std::to_string(packet.pts) +
                            " → startTime=" + numberText("%.3f", event->cues[0].startTime) +
                            "s endTime=" + numberText("%.3f", event->cues[0].endTime) + "s");
        }
        // The batch span is measured from the packet time of the first event that entered the
        // batch, not from cue times.
        if (pending_.empty()) batchStart_ = time;
        pending_.push_back(std::move(*event));
    }

    // Waits while the packet lies beyond the lead; false when cancelled or the channels went.
    bool park(double time, double& playheadRef)
    {
        // Pending cues are delivered before waiting, so events already decoded are not held back
        // while parked.
        flush();
        auto playhead = mainPlayhead();
        if (!playhead) return false;
        playheadRef = *playhead;
        while (time > playheadRef + timings_.leadSeconds) {
            if (!parkedLogged_) {
                parkedLogged_ = true;
                EngineLog::emit("[BrisenEngine] embedded subtitle reader parked: demuxPos=" + numberText("%.1f", time) +
                                "s playhead=" + numberText("%.1f", playheadRef) +
                                "s lead=" + numberText("%g", timings_.leadSeconds) + "s");
            }
            // Rechecks every parkedRecheck and stops waiting as soon as the token is cancelled.
            if (!plat::waitUntil(std::chrono::steady_clock::now() + timings_.parkedRecheck, token_)) return false;
            playhead = mainPlayhead();
            if (!playhead) return false;
            playheadRef = *playhead;
        }
        return true;
    }

    void flush()
    {
        if (pending_.empty()) return;
        // The batch is moved out before hopping, so pending_ and batchStart_ are empty again
        // whatever the hop does. A cancelled run drops the batch.
        auto batch = std::move(pending_);
        pending_.clear();
        batchStart_.reset();
        hop([this, batch = std::move(batch)](SubtitleChannels& c) {
            if (token_.isCancelled()) return false;
            for (const auto& event : batch) c.applySubtitleEvent(event, request_.channel);
            return true;
        });
    }

    std::optional<double> mainPlayhead()
    {
        return hop([](SubtitleChannels& c) { return c.readerPlayhead(); });
    }

    void clearLoading()
    {
        hop([this](SubtitleChannels& c) {
            if (!token_.isCancelled()) c.setChannelLoading(request_.channel, false);
            return true;
        });
    }

    void cleanUp()
    {
        const bool cancelled = token_.isCancelled();
        // The channels decide whether the demuxer stays for reuse. Only when they decline, or the
        // hop yields nothing, are the demuxer and the independent reader closed.
        const auto keep = hop([this, cancelled](SubtitleChannels& c) {
            return c.keepSideDemuxer(request_.channel, demuxer_, cancelled, request_.reuseKey);
        });
        if (keep.value_or(false)) return;
        if (demuxer_) demuxer_->close();
        closeIndependentReader();
    }

    void closeIndependentReader()
    {
        if (request_.independentReader) request_.independentReader->close();
    }

    std::weak_ptr<SubtitleChannels> channels_;
    plat::CancelToken lifetime_;
    plat::CancelToken token_;
    EmbeddedSubtitleReaderTask::Request request_;
    EmbeddedSubtitleReaderTimings timings_;
    std::shared_ptr<Demuxer> demuxer_;
    bool reused_ = false;
    std::unique_ptr<EmbeddedSubtitleDecoder> decoder_;
    AVRational timeBase_{1, 1};
    std::map<int, AVRational> timeBases_;
    std::vector<SubtitleEvent> pending_;
    std::optional<double> batchStart_;
    int64_t packetsRead_ = 0;
    int64_t subtitlePackets_ = 0;
    int64_t cuesEmitted_ = 0;
    bool firstCueLogged_ = false;
    bool parkedLogged_ = false;
};

} // namespace

std::shared_ptr<EmbeddedSubtitleReaderTask>
EmbeddedSubtitleReaderTask::start(std::weak_ptr<SubtitleChannels> channels, plat::CancelToken lifetime, Request request,
                                  std::shared_ptr<EmbeddedSubtitleReaderTask> previous,
                                  EmbeddedSubtitleReaderTimings timings)
{
    std::shared_ptr<EmbeddedSubtitleReaderTask> task(new EmbeddedSubtitleReaderTask());
    auto done = std::make_shared<std::promise<void>>();
    task->finished_ = done->get_future().share();
    // The thread captures a copy of the token, not the task, so dropping the last task handle
    // cancels the run through the destructor.
    std::thread([channels = std::move(channels), lifetime = std::move(lifetime), token = task->token_,
                 request = std::move(request), previous = std::move(previous), timings, done]() mutable {
        pthread_setname_np(pthread_self(), "engine.subs");
        {
            // Waiting for the previous task here, off the calling thread, keeps runs on the same
            // task chain in sequence without blocking start.
            if (previous) {
                previous->cancel();
                previous->waitFinished();
                previous.reset();
            }
            ReaderRun run(std::move(channels), std::move(lifetime), std::move(token), std::move(request), timings);
            run.run();
        }
        // Set after the inner scope, so the ReaderRun and its demuxer are destroyed before the
        // task reports finished.
        done->set_value();
    }).detach();
    return task;
}

// Cancellation only; the detached thread ends on its own once it sees the token.
EmbeddedSubtitleReaderTask::~EmbeddedSubtitleReaderTask() { token_.cancel(); }

bool EmbeddedSubtitleReaderTask::isFinished() const
{
    return finished_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

} // namespace brisen
