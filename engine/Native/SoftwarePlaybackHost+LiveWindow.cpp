// The live recording window: a reader records every packet of the live source into the on-disk
// ring without ever waiting for playback, and a feed loop plays the ring from its cursor at the
// display's pace. A seek inside the window moves the cursor.
#include "engine/Native/SoftwarePlaybackHost.h"

#include "engine/Audio/AudioOutput.h"
#include "engine/Decoder/AudioDecoder.h"
#include "engine/Decoder/VideoDecodingPipeline.h"
#include "engine/Demuxer/Demuxer.h"
#include "engine/Demuxer/LiveTimestampSmoother.h"
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Native/SoftwareHostLoopContext.h"
#include "engine/Renderer/PacketRingBuffer.h"
#include "engine/Renderer/SampleBufferRenderer.h"
#include "engine/Support/NumberText.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
}

#include <chrono>
#include <cstring>
#include <span>
#include <vector>

namespace brisen {

namespace {

void logLive(const std::string& line) { EngineLog::emit(line, EngineLog::Category::swPlayback); }

// The reader's memory of the last in-band parameter sets, so a change is logged once.
class ExtradataWatch {
public:
    void observe(const AVPacket* packet)
    {
        std::size_t size = 0;
        const std::uint8_t* data = av_packet_get_side_data(packet, AV_PKT_DATA_NEW_EXTRADATA, &size);
        if (!data || size < 1) return;
        std::vector<std::uint8_t> bytes(data, data + size);
        if (last_ && *last_ == bytes) return;
        logLive("[SWHost] WARNING: in-band video extradata change (" + std::to_string(size) + " bytes) " +
                "on the live source. SW decoders follow in-band parameter sets; " +
                "the hardware HEVC decoder keeps its session-start parameters " +
                "and needs a reinit if artifacts follow.");
        last_ = std::move(bytes);
    }

private:
    std::optional<std::vector<std::uint8_t>> last_;
};

// Records one packet: smoothed, its edge noted, its bytes appended to the ring.
class LiveRecorder {
public:
    explicit LiveRecorder(const SoftwareHostLoopContext& context)
        : c_(context)
        , smoother_(context.timings.discontinuitySeconds)
    {
    }

    void record(AVPacket* packet)
    {
        const bool isVideo = packet->stream_index == c_.videoStreamIndex;
        const bool isAudio = packet->stream_index == c_.audioStreamIndex;
        if (!isVideo && !isAudio) return;
        if (isVideo) extradata_.observe(packet);
        if (packet->pts == AV_NOPTS_VALUE) packet->pts = packet->dts;
        const double timeBase = isVideo ? c_.videoTimeBaseSeconds : c_.audioTimeBaseSeconds;
        // The recording follows the wall clock: it goes on while playback is paused.
        if (auto jump = smoother_.observe(packet->stream_index, LiveTimestampSmoother::decodeSeconds(*packet, timeBase),
                                          wallSeconds()))
            logJump(*jump);
        smoother_.shift(packet, timeBase);
        if (packet->pts == AV_NOPTS_VALUE || !(timeBase > 0)) return;
        const double seconds = double(packet->pts) * timeBase;
        c_.state->noteEdge(seconds);
        if (packet->size <= 0) return;
        try {
            c_.ring->append(seconds, isVideo && (packet->flags & AV_PKT_FLAG_KEY), isVideo,
                            std::span<const std::uint8_t>(packet->data, std::size_t(packet->size)));
        } catch (const PacketRingBuffer::Error&) {
            // One lost packet; the ring logs nothing itself and the window goes on.
        }
        c_.state->broadcast();
    }

private:
    static double wallSeconds()
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    static void logJump(const LiveTimestampSmoother::Jump& jump)
    {
        if (!jump.first) return;
        logLive("[SWHost] live PTS discontinuity (reader): prevPts=" + numberText("%.2f", jump.previous) + "s " +
                "rawPts=" + numberText("%.2f", jump.raw) + "s " + "delta=" + numberText("%.2f", jump.step) + "s -> " +
                "offset=" + numberText("%.2f", jump.offset) + "s " + "(timeline held continuous)");
    }

    const SoftwareHostLoopContext& c_;
    LiveTimestampSmoother smoother_;
    ExtradataWatch extradata_;
};

void markSourceEnded(SoftwareHostLoopState& state)
{
    std::lock_guard guard(state.feedLock);
    state.sourceEnded = true;
}

std::int64_t cursorOf(const SoftwareHostLoopState& state)
{
    std::lock_guard guard(state.feedLock);
    return state.feedCursor;
}

bool sourceHasEnded(const SoftwareHostLoopState& state)
{
    std::lock_guard guard(state.feedLock);
    return state.sourceEnded;
}

// The cursor moves from `from` to `to` only if nobody (a seek) moved it meanwhile.
bool moveCursor(SoftwareHostLoopState& state, std::int64_t from, std::int64_t to)
{
    std::lock_guard guard(state.feedLock);
    if (state.feedCursor != from) return false;
    state.feedCursor = to;
    return true;
}

std::int64_t ticksOf(double seconds, double timeBase) { return std::int64_t(std::llround(seconds / timeBase)); }

// Feeds one ring entry to its decoder; whether it was an audio entry that produced sound.
bool feedEntry(const SoftwareHostLoopContext& c, const PacketRingBuffer::Packet& entry)
{
    const double timeBase = entry.isVideo ? c.videoTimeBaseSeconds : c.audioTimeBaseSeconds;
    if (!(timeBase > 0) || entry.bytes.empty()) return false;
    if (!entry.isVideo && (!c.audioDecoder || !c.audioOutput)) return false;
    DemuxerPacket packet = allocateDemuxerPacket();
    if (!packet || av_new_packet(packet.get(), int(entry.bytes.size())) < 0) return false;
    std::memcpy(packet->data, entry.bytes.data(), entry.bytes.size());
    packet->pts = packet->dts = ticksOf(entry.pts, timeBase);
    if (entry.isKeyframe) packet->flags |= AV_PKT_FLAG_KEY;
    if (entry.isVideo) {
        packet->stream_index = c.videoStreamIndex;
        c.videoDecoder->decode(packet.get());
        return false;
    }
    packet->stream_index = c.audioStreamIndex;
    return c.playAudio(packet.get()).buffers > 0;
}

enum class FeedStep { next, stop };

FeedStep feedAt(const SoftwareHostLoopContext& c, std::int64_t cursor)
{
    std::optional<PacketRingBuffer::Packet> entry;
    try {
        entry = c.ring->readPacket(cursor);
    } catch (const PacketRingBuffer::Error&) {
        logLive("[SWHost] feeder: packet seq=" + std::to_string(cursor) + " unreadable; skipping");
        moveCursor(*c.state, cursor, cursor + 1);
        return FeedStep::next;
    }
    if (!entry) {
        if (sourceHasEnded(*c.state)) {
            c.drainAtEnd();
            c.reportEnd(c.state->generation());
            return FeedStep::stop;
        }
        std::unique_lock lock(c.state->demuxMutex);
        c.state->demuxCondition.wait_for(lock, c.timings.feedIdleWait);
        return FeedStep::next;
    }
    if (entry->isVideo) {
        // A display full of pictures before any sound came: only a running clock can empty it.
        if (!c.displayReady()) c.armClock(entry->pts);
        if (!c.waitForDisplay(true)) return FeedStep::stop;
        if (!c.state->playing()) return FeedStep::next; // fed again once playing
    }
    const bool produced = feedEntry(c, *entry);
    if (!c.state->armed() && c.audioOutput && ((c.audioDecoder && produced) || (!c.audioDecoder && entry->isVideo)))
        c.armClock(entry->pts);
    moveCursor(*c.state, cursor, cursor + 1);
    return FeedStep::next;
}

} // namespace

void SoftwarePlaybackHost::runLiveReaderLoop(const std::shared_ptr<SoftwareHostLoopContext>& context)
{
    const SoftwareHostLoopContext& c = *context;
    LiveRecorder recorder(c);
    while (!c.state->stopping()) {
        DemuxerPacket packet;
        try {
            packet = c.demuxer->readPacket();
        } catch (const std::exception& error) {
            logLive(std::string("[SWHost] live reader read failed: ") + error.what());
            if (!c.state->stopping()) c.reportError(std::string("Playback error: ") + error.what());
            break;
        }
        if (!packet) {
            if (!c.state->stopping()) logLive("[SWHost] live reader EOF (source lost)");
            break;
        }
        recorder.record(packet.get());
    }
    markSourceEnded(*c.state);
    c.state->broadcast();
}

void SoftwarePlaybackHost::runFeedLoop(const std::shared_ptr<SoftwareHostLoopContext>& context)
{
    const SoftwareHostLoopContext& c = *context;
    while (!c.state->stopping()) {
        if (!c.state->playing()) {
            c.state->waitWhilePaused(c.timings.pausedWaitSlice);
            continue;
        }
        const std::int64_t cursor = cursorOf(*c.state);
        const auto [first, count] = c.ring->validRange();
        if (cursor < first) {
            logLive("[SWHost] feeder cursor " + std::to_string(cursor) +
                    " fell below window (first=" + std::to_string(first) + "); clamping");
            // Read first: a seek after it bumps the generation and the report is dropped.
            const std::uint64_t generation = c.state->generation();
            if (moveCursor(*c.state, cursor, first) && c.reportJumpAhead)
                if (auto landing = c.ring->ptsOf(first)) c.reportJumpAhead(*landing, generation);
            continue;
        }
        if (feedAt(c, cursor) == FeedStep::stop) return;
    }
}

} // namespace brisen
