// The demux loop: every source except a live one with a recording window. It reads packets in
// file order, decodes video (held back only by the display's readiness) and audio as they come,
// starts the clock, evens out a live source's timestamp jumps, and reports the end or a failure.
#include "engine/Native/SoftwarePlaybackHost.h"

#include "engine/Audio/AudioOutput.h"
#include "engine/Decoder/AudioDecoder.h"
#include "engine/Decoder/VideoDecodingPipeline.h"
#include "engine/Demuxer/Demuxer.h"
#include "engine/Demuxer/LiveTimestampSmoother.h"
#include "engine/Demuxer/TimestampJoins.h"
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Native/SoftwareHostLoopContext.h"
#include "engine/Renderer/SampleBufferRenderer.h"
#include "engine/Support/NumberText.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <cstdint>
#include <optional>
#include <thread>

namespace brisen {

namespace {

void logDemux(const std::string& line) { EngineLog::emit(line, EngineLog::Category::swPlayback); }

double secondsOf(std::int64_t ticks, double timeBase)
{
    return ticks == AV_NOPTS_VALUE || !(timeBase > 0) ? NAN : double(ticks) * timeBase;
}

// One pass of the demux loop over one packet, with the loop's running counts.
class DemuxPass {
public:
    explicit DemuxPass(const SoftwareHostLoopContext& context)
        : c_(context)
        , smoother_(context.timings.discontinuitySeconds)
    {
    }

    // False when the loop must end.
    bool handle(AVPacket* packet, std::uint64_t generation)
    {
        if (c_.isLive) smooth(packet);
        if (packet->stream_index == c_.videoStreamIndex) return handleVideo(packet, generation);
        if (packet->stream_index == c_.audioStreamIndex && c_.audioDecoder && c_.audioOutput) handleAudio(packet);
        return true;
    }

    // After a seek, the newest time fed starts again.
    void restart() { newestFed_ = NAN; }
    // A seek that moved the source to `source`: a clock it leaves waiting starts there, once the
    // sound and the picture at that time are queued (what lies between the keyframe and it is
    // only decoded, and over a slow link takes seconds to come).
    void restartAt(double source)
    {
        restart();
        seekAnchor_ = source;
        audioFed_ = 0;
        videoFed_ = 0;
        audioProduced_ = false;
        enqueuedBefore_ = c_.renderer->enqueueCount();
    }

    // Waits until the clock has reached what was fed. False when a seek came first (reading
    // goes on from the new position) or a stop was requested.
    bool waitForPlayOut(std::uint64_t generation) const
    {
        // A source too short to meet the start conditions still plays what it fed.
        if (c_.audioOutput && !c_.state->armed() && std::isfinite(newestFed_)) c_.armClock(anchor());
        const double target = newestFed_ - c_.timings.endMarginSeconds;
        while (!c_.state->stopping()) {
            if (c_.state->generation() != generation) return false;
            if (!std::isfinite(target) || !c_.audioOutput || !c_.state->armed()) return true;
            if (c_.audioOutput->synchronizer.currentTime() >= target) return true;
            std::this_thread::sleep_for(c_.timings.endPoll);
        }
        return false;
    }

private:
    void noteFed(double seconds)
    {
        if (std::isfinite(seconds) && !(seconds <= newestFed_)) newestFed_ = seconds;
    }

    bool handleVideo(AVPacket* packet, std::uint64_t generation)
    {
        // A display full of pictures before any sound came: only a running clock can empty it.
        if (!c_.displayReady()) c_.armClock(anchor());
        if (!c_.waitForDisplay(false)) return false;
        if (c_.state->generation() != generation) return true;
        const double pts = secondsOf(packet->pts, c_.videoTimeBaseSeconds);
        c_.videoDecoder->decode(packet);
        const double end = pts + secondsOf(packet->duration, c_.videoTimeBaseSeconds);
        noteFed(end);
        if (!reachesAnchor(end)) return true;
        ++videoFed_;
        noteFirst(pts);
        maybeArm();
        return true;
    }

    void handleAudio(AVPacket* packet)
    {
        const double end =
            secondsOf(packet->pts, c_.audioTimeBaseSeconds) + secondsOf(packet->duration, c_.audioTimeBaseSeconds);
        noteFed(end);
        // The sound between the keyframe and a seek's target is never heard: queued while the
        // clock waits at the target, it would be taken for sound still to play.
        if (!reachesAnchor(end)) return;
        const auto played = c_.playAudio(packet);
        ++audioFed_;
        if (played.buffers > 0) {
            audioProduced_ = true;
            noteFirst(played.firstPts.value_or(NAN));
        }
        maybeArm();
    }

    // The clock starts once both sides can be presented at its start: the first sound is queued
    // (or the audio has stayed silent for the packet limit, or there is none) and the first
    // picture has reached the display (or the video has yielded none for the packet limit), so
    // the first pictures are not late against a clock that started without them.
    void maybeArm()
    {
        if (!c_.audioOutput || c_.state->armed()) return;
        const int limit = c_.timings.silentAudioPacketLimit;
        const bool audioReady = !c_.audioDecoder || audioProduced_ || audioFed_ >= limit;
        const bool videoReady = c_.renderer->enqueueCount() > enqueuedBefore_ || videoFed_ >= limit;
        if (audioReady && videoReady) c_.armClock(anchor());
    }

    // On-demand sources start at the load's start point; a live source at what it fed first,
    // since its times can lie hours away from zero.
    double anchor() const
    {
        if (seekAnchor_) return *seekAnchor_;
        return c_.isLive && std::isfinite(firstFed_) ? firstFed_ : c_.initialClockTime;
    }

    // Whether a packet ending at `end` reaches the time the clock is to start at after a seek.
    bool reachesAnchor(double end) const { return !seekAnchor_ || !std::isfinite(end) || end > *seekAnchor_; }

    void noteFirst(double seconds)
    {
        if (std::isfinite(seconds) && !(seconds >= firstFed_)) firstFed_ = seconds;
    }

    // Both played streams are watched: the packets at a new time may well begin with audio, and
    // a leap seen on video alone left that audio on the old timeline, ahead of everything after.
    void smooth(AVPacket* packet)
    {
        const bool isVideo = packet->stream_index == c_.videoStreamIndex;
        const bool isAudio = packet->stream_index == c_.audioStreamIndex;
        const double timeBase = isVideo ? c_.videoTimeBaseSeconds : isAudio ? c_.audioTimeBaseSeconds : 0.0;
        const double decodeTime = LiveTimestampSmoother::decodeSeconds(*packet, timeBase);
        if (auto jump = smoother_.observe(packet->stream_index, decodeTime, playingClock())) onJump(*jump);
        smoother_.shift(packet, isVideo ? c_.videoTimeBaseSeconds : c_.audioTimeBaseSeconds);
        if (isVideo || isAudio) c_.state->noteEdge(secondsOf(packet->pts, timeBase));
    }

    // Where the running clock stands (source seconds); none before it starts.
    double playingClock() const
    {
        return c_.audioOutput && c_.state->armed() ? c_.audioOutput->synchronizer.currentTime() : NAN;
    }

    void onJump(const LiveTimestampSmoother::Jump& jump)
    {
        // What the decoders still hold of the old timeline is shown and heard first (a frame-
        // threaded decoder holds half a second of pictures); then they start afresh.
        c_.videoDecoder->decode(nullptr);
        c_.videoDecoder->flush();
        if (c_.audioDecoder) {
            if (c_.audioOutput)
                for (auto& buffer : c_.audioDecoder->drain()) c_.audioOutput->renderer.enqueue(std::move(buffer));
            c_.audioDecoder->flush();
        }
        c_.renderer->drainReorderBuffer();
        if (!jump.first) return;
        logDemux("[SWHost] live PTS discontinuity: prevPts=" + numberText("%.2f", jump.previous) + "s " +
                 "rawPts=" + numberText("%.2f", jump.raw) + "s " + "delta=" + numberText("%.2f", jump.step) + "s -> " +
                 "offset=" + numberText("%.2f", jump.offset) + "s " + "(timeline held continuous)");
    }

    const SoftwareHostLoopContext& c_;
    LiveTimestampSmoother smoother_;
    int audioFed_ = 0;
    int videoFed_ = 0;
    bool audioProduced_ = false;
    double firstFed_ = NAN;  // live: source seconds of the earliest time fed
    double newestFed_ = NAN; // source seconds, since the last seek
    std::optional<double> seekAnchor_; // source seconds of the last seek made
    std::uint64_t enqueuedBefore_ = 0; // pictures the renderer had taken before it
};

} // namespace

void SoftwarePlaybackHost::runDemuxLoop(const std::shared_ptr<SoftwareHostLoopContext>& context)
{
    const SoftwareHostLoopContext& c = *context;
    DemuxPass pass(c);
    std::int64_t lastPosition = 0; // byte position of the last packet read that had one
    bool ended = false;            // the end was played and reported; only a seek reads on
    while (!c.state->stopping()) {
        // Seeks are made here, on this thread: their reads may take long over a slow link.
        if (const auto moved = c.serveSeek()) {
            pass.restartAt(*moved);
            ended = false;
            continue;
        }
        if (ended || !c.state->playing()) {
            c.state->waitForWork(c.timings.pausedWaitSlice, ended);
            continue;
        }
        const std::uint64_t generation = c.state->generation();
        DemuxerPacket packet;
        try {
            packet = c.demuxer->readPacket();
        } catch (const std::exception& error) {
            // A read a seek cut short: reading goes on from the seek's position.
            if (c.state->generation() != generation && !c.state->stopping()) continue;
            logDemux(std::string("[SWHost] demux read failed: ") + error.what());
            // A read cut short by stop() is the end of the session, not a failure to show.
            if (!c.state->stopping()) c.reportError(std::string("Playback error: ") + error.what());
            return;
        }
        if (!packet) {
            if (c.state->stopping()) return;
            c.drainAtEnd();
            // The end is reported once it has been played, unless a seek moves on first.
            if (!pass.waitForPlayOut(generation)) {
                pass.restart();
                continue;
            }
            c.reportEnd(generation);
            ended = true;
            continue;
        }
        if (c.state->generation() != generation) {
            pass.restart();
            continue;
        }
        if (c.joins) {
            // A packet that carries no position was read right after the one before it.
            if (packet->pos >= 0) lastPosition = packet->pos;
            if (const AVStream* stream = c.demuxer->stream(packet->stream_index))
                c.joins->place(packet.get(), stream->time_base, lastPosition);
        }
        if (!pass.handle(packet.get(), generation)) return;
    }
}

} // namespace brisen
