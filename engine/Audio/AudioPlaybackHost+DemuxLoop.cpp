// The own audio host's demux loop: reads and decodes while less than the lead limit is queued
// ahead of the clock, starts the clock with the first queued audio, drops what was read across
// a seek, and at the end of input waits until the clock has played what was queued.
#include "engine/Audio/AudioOutput.h"
#include "engine/Audio/AudioPlaybackHost.h"
#include "engine/Audio/AudioPlaybackHostShared.h"
#include "engine/Decoder/AudioDecoder.h"
#include "engine/Demuxer/Demuxer.h"
#include "engine/Demuxer/LiveTimestampSmoother.h"
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Support/NumberText.h"
#include "platform/Dispatch/DispatchQueue.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
}

#include <cmath>
#include <thread>
#include <vector>

namespace brisen {

struct AudioPlaybackHost::LoopContext {
    std::shared_ptr<Shared> shared;
    AudioHostTimings timings;
    std::shared_ptr<Demuxer> demuxer;
    std::shared_ptr<AudioDecoder> decoder;
    std::shared_ptr<AudioOutput> output;
    std::int32_t streamIndex = -1;
    double timeBaseSeconds = 0;
    bool smoothLeaps = false;
    double initialClockTime = 0;
    std::function<void(std::string)> reportError;
    std::function<void()> reportEnd;
};

namespace {

void logAudioLoop(const std::string& line) { EngineLog::emit(line, EngineLog::Category::swPlayback); }

// The loop's state over one run: what was queued since the last seek.
class AudioFeed {
public:
    AudioFeed(AudioPlaybackHost::Shared& shared, const AudioHostTimings& timings, AudioOutput* output,
              double initialClockTime)
        : shared_(shared)
        , timings_(timings)
        , output_(output)
        , anchor_(initialClockTime)
    {
    }

    void resetQueuedEnd() { queuedEnd_ = 0; }

    // Queues buffers in order, unless a seek came after `generation`; the clock starts with the
    // first ones. The check and the queueing share the lock the seek flushes under: buffers read
    // before a seek otherwise landed after its flush, and old ones ahead of a backward seek's
    // target held the device in silence until the clock reached them.
    void queue(std::vector<AudioSampleBuffer> buffers, std::uint64_t generation)
    {
        if (buffers.empty() || !output_) return;
        const AudioSampleBuffer& last = buffers.back();
        const double end = last.pts ? *last.pts + last.duration() : NAN;
        std::lock_guard guard(output_->lock);
        if (shared_.generation() != generation) return;
        for (auto& buffer : buffers) output_->renderer.enqueue(std::move(buffer));
        if (std::isfinite(end) && end > queuedEnd_) queuedEnd_ = end;
        if (shared_.armed()) return;
        output_->synchronizer.setRate(shared_.rate(), anchor_);
        shared_.markArmed();
    }

    // Holds reading back while more than the lead limit is queued ahead of the clock. A seek ends
    // the hold at once: it threw away what was queued, so the queued end no longer says anything,
    // and holding on would keep the new position silent until the clock caught up with the old one.
    void pace(std::uint64_t generation) const
    {
        if (!output_ || !shared_.armed()) return;
        while (!shared_.stopping() && shared_.playing() && shared_.generation() == generation) {
            const double t = output_->synchronizer.currentTime();
            const double lead = std::isfinite(t) ? queuedEnd_ - t : queuedEnd_;
            if (lead <= timings_.leadLimitSeconds) return;
            std::this_thread::sleep_for(timings_.pacingPoll);
        }
    }

    // Waits until the clock has played what was queued. False when a seek intervened.
    bool waitForEnd(std::uint64_t generation) const
    {
        const double target = queuedEnd_ - timings_.endMarginSeconds;
        while (!shared_.stopping()) {
            if (!output_) return true;
            const double t = output_->synchronizer.currentTime();
            if (std::isfinite(t) ? t >= target : target <= 0) return true;
            if (shared_.generation() != generation) return false;
            std::this_thread::sleep_for(timings_.endPoll);
        }
        return true;
    }

private:
    AudioPlaybackHost::Shared& shared_;
    const AudioHostTimings& timings_;
    AudioOutput* output_;
    double anchor_;
    double queuedEnd_ = 0;
};

} // namespace

void AudioPlaybackHost::startLoop()
{
    // Before a load has succeeded (or after stop()) there is nothing to play.
    if (!demuxer_ || !decoder_) return;
    auto context = std::make_shared<LoopContext>();
    context->shared = shared_;
    context->timings = timings_;
    context->demuxer = demuxer_;
    context->decoder = decoder_;
    context->output = transport_.output();
    context->streamIndex = audioStreamIndex_;
    context->timeBaseSeconds = timeBaseSeconds_;
    context->smoothLeaps = lengthless_;
    context->initialClockTime = initialClockTime_;
    context->reportError = [this](std::string message) {
        PlaybackHostEnvironment::postToMainThread(alive_, [this, message] { failureMessage = message; });
    };
    context->reportEnd = [this] {
        PlaybackHostEnvironment::postToMainThread(alive_, [this] {
            didReachEnd = true;
            transport_.setPlaying(false);
        });
    };
    {
        std::lock_guard guard(shared_->flagsLock);
        shared_->loopRunning = true;
    }
    demuxQueue_->async([context] {
        runLoop(context);
        std::lock_guard guard(context->shared->flagsLock);
        context->shared->loopRunning = false;
    });
}

namespace {

// Keeps a source without a length on the clock across leaps of its timestamps.
class LeapSmoothing {
public:
    LeapSmoothing(const AudioPlaybackHost::Shared& shared, const AudioOutput* output, double thresholdSeconds,
                  double timeBaseSeconds)
        : shared_(shared)
        , output_(output)
        , smoother_(thresholdSeconds)
        , timeBase_(timeBaseSeconds)
    {
    }

    // Puts the packet on the running timeline; true when it begins a new one (the decoder's
    // old timeline is then to be drained and the decoder flushed before it decodes).
    bool apply(AVPacket* packet)
    {
        bool jumped = false;
        if (const double decodeTime = LiveTimestampSmoother::decodeSeconds(*packet, timeBase_); std::isfinite(decodeTime)) {
            const double clock = output_ && shared_.armed() ? output_->synchronizer.currentTime() : NAN;
            if (const auto jump = smoother_.observe(packet->stream_index, decodeTime, clock)) {
                jumped = true;
                if (jump->first)
                    logAudioLoop("[AudioHost] live PTS discontinuity: prevPts=" + numberText("%.2f", jump->previous) +
                                 "s rawPts=" + numberText("%.2f", jump->raw) + "s delta=" +
                                 numberText("%.2f", jump->step) + "s -> offset=" + numberText("%.2f", jump->offset) +
                                 "s (timeline held on the clock)");
            }
        }
        smoother_.shift(packet, timeBase_);
        return jumped;
    }

private:
    const AudioPlaybackHost::Shared& shared_;
    const AudioOutput* output_;
    LiveTimestampSmoother smoother_;
    double timeBase_;
};

} // namespace

void AudioPlaybackHost::runLoop(const std::shared_ptr<LoopContext>& context)
{
    const LoopContext& c = *context;
    Shared& shared = *c.shared;
    AudioFeed feed(shared, c.timings, c.output.get(), c.initialClockTime);
    LeapSmoothing leaps(shared, c.output.get(), c.timings.discontinuitySeconds, c.timeBaseSeconds);
    std::uint64_t g = shared.generation();
    while (!shared.stopping()) {
        if (!shared.playing()) {
            shared.waitWhilePaused(c.timings.pausedWaitSlice);
            continue;
        }
        const std::uint64_t current = shared.generation();
        if (current != g) feed.resetQueuedEnd();
        feed.pace(current);
        if (shared.stopping()) return;
        if (shared.generation() != current) continue; // the next pass starts from the seek
        DemuxerPacket packet;
        try {
            packet = c.demuxer->readPacket();
        } catch (const std::exception& error) {
            logAudioLoop(std::string("[AudioHost] demux read failed: ") + error.what());
            if (!shared.stopping()) c.reportError(std::string("Playback error: ") + error.what());
            return;
        }
        g = current;
        if (packet) {
            if (shared.generation() == current && packet->stream_index == c.streamIndex) {
                if (c.smoothLeaps && leaps.apply(packet.get())) {
                    feed.queue(c.decoder->drain(), current);
                    c.decoder->flush();
                }
                feed.queue(c.decoder->decode(packet.get()), current);
            }
            continue;
        }
        if (shared.stopping()) return;
        // End of input: play out what the decoder holds, then wait for the clock to get there.
        if (c.output && shared.generation() == current) feed.queue(c.decoder->drain(), current);
        c.decoder->flush();
        if (!feed.waitForEnd(current) || shared.generation() != current) continue;
        if (shared.stopping()) return;
        c.reportEnd();
        return;
    }
}

} // namespace brisen
