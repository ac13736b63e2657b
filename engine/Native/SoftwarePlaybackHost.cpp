#include "engine/Native/SoftwarePlaybackHost.h"

#include "engine/Audio/AudioOutput.h"
#include "engine/Decoder/AudioDecoder.h"
#include "engine/Decoder/HardwareVideoDecoder.h"
#include "engine/Decoder/SoftwareVideoDecoder.h"
#include "engine/Demuxer/Demuxer.h"
#include "engine/Demuxer/TimestampJoins.h"
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Native/SoftwareHostLoopContext.h"
#include "engine/Native/SoftwareHostLoopState.h"
#include "engine/Renderer/PacketRingBuffer.h"
#include "engine/Renderer/SampleBufferRenderer.h"
#include "engine/Support/NumberText.h"
#include "platform/Dispatch/AsyncEvent.h"
#include "platform/Dispatch/DispatchQueue.h"
#include "platform/Dispatch/Scheduler.h"
#include "platform/Media/VideoSurface.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brisen {

namespace {

void logHost(const std::string& line) { EngineLog::emit(line, EngineLog::Category::swPlayback); }

double streamTimeBase(const AVStream* stream)
{
    return stream && stream->time_base.den >= 1 ? double(stream->time_base.num) / stream->time_base.den : 0.0;
}

std::string hex(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

} // namespace

SoftwarePlaybackHost::HostError::HostError(Kind kind)
    : std::runtime_error("Source has no video stream")
    , kind_(kind)
{
}

SoftwarePlaybackHost::SoftwarePlaybackHost(PlaybackHostEnvironment environment, SoftwareHostTimings timings)
    : environment_(std::move(environment))
    , timings_(timings)
    , state_(std::make_shared<SoftwareHostLoopState>())
    , transport_(state_, rate,
                 [this] {
                     if (const auto& output = transport_.output())
                         output->synchronizer.addRenderer(*renderer_->displayLayer());
                     startLoops();
                 })
    , surface_(std::make_unique<plat::VideoSurface>())
    , renderer_(std::make_shared<SampleBufferRenderer>(*surface_))
    , videoDecoder_(std::make_shared<SoftwareVideoDecoder>())
    , demuxQueue_(std::make_unique<plat::DispatchQueue>("engine.sw.demux"))
    , feedQueue_(std::make_unique<plat::DispatchQueue>("engine.sw.feed"))
{
}

SoftwarePlaybackHost::~SoftwarePlaybackHost()
{
    stop();
    *alive_ = false;
    // The queues join their loops, which see the stop flag within one wait slice.
    demuxQueue_.reset();
    feedQueue_.reset();
}

void SoftwarePlaybackHost::setAudioTapSink(AudioTapSink sink)
{
    std::lock_guard guard(state_->tapLock);
    state_->tapSink = std::move(sink);
}

// --- load ---------------------------------------------------------------------------------

QCoro::Task<void> SoftwarePlaybackHost::load(std::shared_ptr<Demuxer> demuxer, std::optional<double> startPosition,
                                             std::optional<std::int32_t> audioSourceStreamIndex, bool isLive,
                                             std::optional<double> dvrWindowSeconds)
{
    demuxer_ = std::move(demuxer);
    AVFormatContext* context = demuxer_ ? demuxer_->formatContext() : nullptr;
    double length = context && context->duration > 0 ? double(context->duration) / 1'000'000.0 : 0.0;
    isLive_ = isLive;
    try {
        const int best = context ? av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
        const AVStream* video = best >= 0 ? demuxer_->stream(best) : nullptr;
        if (!video) throw HostError(HostError::Kind::noVideoStream);
        videoStreamIndex_ = best;
        videoTimeBaseSeconds_ = streamTimeBase(video);
        if (!isLive && TimestampJoins::mayHoldJoins(context)) {
            co_await findJoins();
            if (!demuxer_) co_return; // stopped meanwhile
            // FFmpeg's duration runs from the first recording's start to the last one's end on
            // a clock that went back in between.
            if (joins_) length = double(joins_->endPts) * videoTimeBaseSeconds_;
        }

        if (isLive && dvrWindowSeconds) armRecordingWindow(*dvrWindowSeconds);
        const std::int32_t audioIndex = chooseAudioStream(audioSourceStreamIndex);
        logSessionStart(audioIndex, length);
        chooseVideoDecoder(video->codecpar->codec_id);
        noteHDRTransfer(video->codecpar->color_trc);
        openVideoDecoder(video);
        if (audioIndex >= 0) openAudio(audioIndex);
    } catch (...) {
        discardFailedLoad();
        throw;
    }
    duration = length;
    createOutput();
    {
        std::lock_guard guard(state_->feedLock);
        state_->feedCursor = 0;
        state_->sourceEnded = false;
    }
    state_->disarm();
    co_await applyStartPosition(startPosition);
    if (!demuxer_) co_return; // stopped meanwhile
    startTimeUpdates();
    isReady = true;
    co_return;
}

// Reads the whole source once, on the demux queue (the loops have not started), and goes back
// to its head. A stop meanwhile closes the demuxer, which ends the read at once.
QCoro::Task<void> SoftwarePlaybackHost::findJoins()
{
    auto found = std::make_shared<std::shared_ptr<const TimestampJoins>>();
    auto done = std::make_shared<plat::AsyncEvent>();
    demuxQueue_->async(
        [demuxer = demuxer_, video = videoStreamIndex_, timeout = timings_.joinScanTimeoutSeconds, found, done] {
            try {
                *found = TimestampJoins::find(*demuxer, video, timeout);
            } catch (const std::exception& error) {
                logHost(std::string("[SWHost] join scan failed: ") + error.what());
            }
            demuxer->seekToByte(0);
            done->set();
        });
    co_await done->wait();
    joins_ = *found;
    if (joins_)
        logHost("[SWHost] " + std::to_string(joins_->pieces.size()) + " joined recordings, " +
                numberText("%.3f", double(joins_->endPts) * videoTimeBaseSeconds_) + "s on one running timeline");
}

void SoftwarePlaybackHost::discardFailedLoad()
{
    // A failed load keeps nothing: what it made is closed, and so is the demuxer it was handed,
    // so play(), seek() and stop() after it find nothing to act on.
    if (dvrRing_) dvrRing_->close();
    dvrRing_.reset();
    videoDecoder_->close();
    videoStreamIndex_ = -1;
    hdrDisplayMode_ = false;
    if (demuxer_) demuxer_->close();
    demuxer_.reset();
}

void SoftwarePlaybackHost::armRecordingWindow(double windowSeconds)
{
    try {
        const auto folder = PacketRingBuffer::makeScratchFolder(environment_.recordingRoot);
        dvrRing_ = std::make_shared<PacketRingBuffer>(windowSeconds, folder);
        logHost("[SWHost] DVR ring armed window=" + numberText("%.0f", windowSeconds) +
                "s scratch=" + folder.filename().string());
    } catch (const std::exception& error) {
        logHost(std::string("[SWHost] DVR ring create failed (") + error.what() + "); live-only fallback");
        dvrRing_.reset();
    }
}

std::int32_t SoftwarePlaybackHost::chooseAudioStream(std::optional<std::int32_t> requested) const
{
    AVFormatContext* context = demuxer_->formatContext();
    if (!requested) {
        const int best = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        return best >= 0 ? best : -1;
    }
    const AVStream* stream = demuxer_->stream(*requested);
    // Only an audio stream can be played as the sound of this session.
    if (!stream || stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
        logHost("[SWHost] audio stream index " + std::to_string(*requested) + " is not an audio stream; video-only");
        return -1;
    }
    return *requested;
}

void SoftwarePlaybackHost::logSessionStart(std::int32_t audioIndex, double length) const
{
    const AVStream* video = demuxer_->stream(videoStreamIndex_);
    const AVStream* audio = audioIndex >= 0 ? demuxer_->stream(audioIndex) : nullptr;
    const bool hasAudioCodec = audio && audio->codecpar->codec_id != AV_CODEC_ID_NONE;
    logHost("[SWHost] session start: videoCodecID=" + std::to_string(int(video->codecpar->codec_id)) +
            " audioCodecID=" + (hasAudioCodec ? std::to_string(int(audio->codecpar->codec_id)) : "none") +
            " duration=" + numberText("%.1f", length) + "s");
}

void SoftwarePlaybackHost::chooseVideoDecoder(int codecID)
{
    if (codecID == AV_CODEC_ID_HEVC) {
        videoDecoder_->close();
        videoDecoder_ = std::make_shared<HardwareVideoDecoder>();
        logHost("[SWHost] selected HardwareVideoDecoder (HEVC) for codec_id=" + std::to_string(codecID));
        return;
    }
    if (!dynamic_cast<SoftwareVideoDecoder*>(videoDecoder_.get())) {
        videoDecoder_->close();
        videoDecoder_ = std::make_shared<SoftwareVideoDecoder>();
    }
}

void SoftwarePlaybackHost::noteHDRTransfer(int transfer)
{
    // The pictures carry their transfer to the frame hub, whose output maps PQ and HLG for the
    // screen; the host only records and logs the switch.
    if (transfer != AVCOL_TRC_SMPTE2084 && transfer != AVCOL_TRC_ARIB_STD_B67) return;
    hdrDisplayMode_ = true;
    logHost("[SWHost] HDR mode ON on display layer (transfer=" + std::to_string(transfer) + ")");
}

void SoftwarePlaybackHost::openVideoDecoder(const AVStream* stream)
{
    if (auto* software = dynamic_cast<SoftwareVideoDecoder*>(videoDecoder_.get()))
        software->setSerialFramePixels(timings_.serialAV1FramePixels);
    std::weak_ptr<bool> alive = alive_;
    auto* self = this;
    videoDecoder_->open(stream,
                        [alive, self](std::shared_ptr<VideoFrame> frame, std::optional<double> pts,
                                      std::optional<std::vector<std::uint8_t>> hdr10Plus) {
                            // Frames come on the decoding loop's thread; the host outlives its loops.
                            if (alive.lock()) self->onDecodedFrame(std::move(frame), pts, std::move(hdr10Plus));
                        });
    videoDecoder_->setOnFirstHDR10PlusDetected([alive, self] {
        if (alive.lock() && self->onFirstHDR10PlusDetected) self->onFirstHDR10PlusDetected();
    });
}

void SoftwarePlaybackHost::onDecodedFrame(std::shared_ptr<VideoFrame> frame, std::optional<double> pts,
                                          std::optional<std::vector<std::uint8_t>> hdr10Plus)
{
    if (!frame) return;
    const int width = frame->width();
    const int height = frame->height();
    const bool p010 = frame->pixelFormat() == VideoFrame::PixelFormat::p010;
    renderer_->enqueue(std::move(frame), pts, std::move(hdr10Plus));
    std::int64_t taken;
    {
        std::lock_guard guard(state_->framesLock);
        taken = state_->framesEnqueued++;
    }
    if (taken != 0) return;
    logHost("[SWHost] first video frame enqueued: pixfmt=0x" + hex(p010 ? AV_PIX_FMT_P010LE : AV_PIX_FMT_NV12) +
            " size=" + std::to_string(width) + "x" + std::to_string(height) +
            " pts=" + numberText("%.3f", pts.value_or(NAN)) + "s");
}

void SoftwarePlaybackHost::openAudio(std::int32_t index)
{
    auto decoder = std::make_shared<AudioDecoder>();
    try {
        decoder->open(demuxer_->stream(index));
    } catch (const std::exception& error) {
        logHost(std::string("[SWHost] audio open failed (") + error.what() + "); video-only");
        audioStreamIndex_ = -1;
        return;
    }
    audioDecoder_ = std::move(decoder);
    audioStreamIndex_ = index;
    audioTimeBaseSeconds_ = streamTimeBase(demuxer_->stream(index));
}

void SoftwarePlaybackHost::createOutput() { transport_.setOutput(environment_.makeOutput()); }

QCoro::Task<void> SoftwarePlaybackHost::applyStartPosition(std::optional<double> startPosition)
{
    initialClockTime_ = 0;
    if (!startPosition || !(*startPosition > 0) || !std::isfinite(*startPosition)) co_return;
    const double source = *startPosition + timelineOffset();
    const std::uint64_t generation = state_->generation();
    if (!co_await moveSource(source, generation)) co_return;
    initialClockTime_ = source;
    currentTime = *startPosition;
}

QCoro::Task<bool> SoftwarePlaybackHost::moveSource(double source, std::uint64_t generation)
{
    auto done = std::make_shared<plat::AsyncEvent>();
    std::optional<SoftwareHostLoopState::SeekOrder> overtaken;
    {
        std::lock_guard guard(state_->seekLock);
        overtaken = std::exchange(state_->pendingSeek,
                                  SoftwareHostLoopState::SeekOrder{source, generation, [done] { done->set(); }});
        // A read on its way (the loop's, or an older seek's) gives up now instead of finishing.
        demuxer_->suspendReads();
    }
    if (overtaken && overtaken->done) overtaken->done();
    broadcast();
    // The demux loop makes the seek once it runs; before it starts, or once it has ended, this does.
    demuxQueue_->async([context = makeLoopContext()] { context->serveSeek(); });
    const std::weak_ptr<bool> alive = alive_;
    co_await done->wait();
    const auto life = alive.lock();
    if (!life || !*life) co_return false;
    co_return demuxer_ && !state_->stopping() && state_->generation() == generation;
}

double SoftwarePlaybackHost::timelineOffset() const { return isLive_ ? liveSessionStart() : 0.0; }

void SoftwarePlaybackHost::setSkipPoint(double sourceSeconds)
{
    videoDecoder_->setSkipUntilPTS(sourceSeconds);
    renderer_->setSkipUntilPTS(sourceSeconds);
}

// --- loops --------------------------------------------------------------------------------

std::shared_ptr<SoftwareHostLoopContext> SoftwarePlaybackHost::makeLoopContext()
{
    auto context = std::make_shared<SoftwareHostLoopContext>();
    context->state = state_;
    context->timings = timings_;
    context->demuxer = demuxer_;
    context->videoDecoder = videoDecoder_;
    context->audioDecoder = audioDecoder_;
    context->audioOutput = transport_.output();
    context->renderer = renderer_;
    context->displayLayer = renderer_->displayLayer();
    context->ring = dvrRing_;
    context->joins = joins_;
    context->videoStreamIndex = videoStreamIndex_;
    context->audioStreamIndex = audioStreamIndex_;
    context->videoTimeBaseSeconds = videoTimeBaseSeconds_;
    context->audioTimeBaseSeconds = audioTimeBaseSeconds_;
    context->initialClockTime = initialClockTime_;
    context->isLive = isLive_;
    context->reportError = [this](std::string message) {
        PlaybackHostEnvironment::postToMainThread(alive_, [this, message] { failureMessage = message; });
    };
    context->reportEnd = [this](std::uint64_t generation) {
        PlaybackHostEnvironment::postToMainThread(alive_, [this, generation] {
            if (state_->generation() != generation) return; // a seek moved on meanwhile
            // The recording window's feed reports its end as soon as the last packet is fed,
            // before it has played out: its clock runs on.
            if (dvrRing_) {
                transport_.setPlaying(false);
                didReachEnd = true;
                return;
            }
            // The clock and the sound output stop where they stand, as a pause stops them: the
            // sound server's stream is not left running (silent) after the item.
            transport_.pause();
            didReachEnd = true;
        });
    };
    context->reportJumpAhead = [this](double source, std::uint64_t generation) {
        PlaybackHostEnvironment::postToMainThread(alive_,
                                                  [this, source, generation] { catchClockUp(source, generation); });
    };
    return context;
}

void SoftwarePlaybackHost::startLoops()
{
    if (!demuxer_) return;
    auto context = makeLoopContext();
    auto run = [state = state_](std::function<void()> loop) {
        return [state, loop = std::move(loop)] {
            loop();
            std::lock_guard guard(state->loopsLock);
            --state->loopsRunning;
        };
    };
    std::lock_guard guard(state_->loopsLock);
    if (dvrRing_ && isLive_) {
        state_->loopsRunning += 2;
        demuxQueue_->async(run([context] { runLiveReaderLoop(context); }));
        feedQueue_->async(run([context] { runFeedLoop(context); }));
        return;
    }
    state_->loopsRunning += 1;
    demuxQueue_->async(run([context] { runDemuxLoop(context); }));
}

bool SoftwarePlaybackHost::loopsFinished() const
{
    std::lock_guard guard(state_->loopsLock);
    return state_->loopsRunning == 0;
}

void SoftwarePlaybackHost::broadcast() { state_->broadcast(); }

// --- transport ----------------------------------------------------------------------------

// While a seek moves the source, play and pause only say how it is to land.
void SoftwarePlaybackHost::play()
{
    if (!seekUnderway_) return transport_.play();
    resumePlaying_ = true;
    rate = state_->rate();
}

void SoftwarePlaybackHost::pause()
{
    if (!seekUnderway_) return transport_.pause();
    resumePlaying_ = false;
    rate = 0.0f;
}

void SoftwarePlaybackHost::setRate(float newRate) { transport_.setRate(newRate); }
float SoftwarePlaybackHost::volume() const { return transport_.volume(); }
void SoftwarePlaybackHost::setVolume(float newVolume) { transport_.setVolume(newVolume); }

// --- seeking ------------------------------------------------------------------------------

void SoftwarePlaybackHost::flushPipelines()
{
    videoDecoder_->flush();
    if (audioDecoder_) audioDecoder_->flush();
    renderer_->flush(false);
    if (const auto& output = transport_.output()) {
        std::lock_guard guard(output->lock);
        output->renderer.flush();
    }
}

QCoro::Task<void> SoftwarePlaybackHost::seek(double seconds)
{
    if (!demuxer_ || !std::isfinite(seconds)) co_return;
    state_->nextGeneration();
    const bool wasPlaying = state_->holdPlaying();
    flushPipelines();
    if (isLive_ && dvrRing_) {
        seekRecordingWindow(seconds, wasPlaying);
        co_return;
    }
    // A seek that overtakes another one still on its way lands as that one would have.
    if (!seekUnderway_) resumePlaying_ = wasPlaying;
    seekUnderway_ = true;
    if (didReachEnd()) didReachEnd = false;
    const double source = seconds + timelineOffset();
    currentTime = seconds;
    // The clock (and the sound) waits at the target while the source moves there.
    if (transport_.loopsStarted()) transport_.setSynchronizer(0, source, true);
    const std::uint64_t generation = state_->generation();
    // Reads the look-back, FFmpeg's seek and the first packets on the demux thread: over a slow
    // link they take seconds, which the main thread spends serving the window.
    if (!co_await moveSource(source, generation)) co_return; // overtaken or stopped: the host may be gone
    seekUnderway_ = false;
    currentTime = seconds;
    if (!transport_.loopsStarted()) {
        // Nothing runs yet: the loop starts the clock here once the first audio is queued.
        initialClockTime_ = source;
        if (resumePlaying_) transport_.play();
        co_return;
    }
    if (!resumePlaying_) {
        transport_.placeClock(source, false);
        co_return;
    }
    // The clock waits at the target, as at the start, until the demux loop has queued the sound
    // and the picture there: started now, it would run on while the stretch from the keyframe
    // is still read and decoded, and the first pictures shown would be past the target.
    state_->disarm();
    transport_.setPlaying(true);
}

void SoftwarePlaybackHost::seekRecordingWindow(double sessionTarget, bool wasPlaying)
{
    const double start = liveSessionStart();
    const double source = sessionTarget + start;
    std::int64_t cursor = dvrRing_->validRange().first;
    if (auto keyframe = dvrRing_->seqForKeyframeAtOrBefore(source))
        cursor = *keyframe;
    else if (auto firstKey = dvrRing_->firstKeyframeSeq())
        cursor = *firstKey;
    // A target the window no longer holds plays from the first packet held: the clock starts
    // there too, or it would run through the missing stretch in silence before any picture.
    const double landing = std::max(source, dvrRing_->ptsOf(cursor).value_or(source));
    setSkipPoint(landing);
    if (transport_.loopsStarted()) {
        transport_.setSynchronizer(wasPlaying ? state_->rate() : 0.0f, landing, true);
        if (!wasPlaying) transport_.markPausedByHost();
        state_->markArmed();
    }
    {
        std::lock_guard guard(state_->feedLock);
        state_->feedCursor = cursor;
    }
    broadcast();
    logHost("[SWHost] DVR rewind: targetSession=" + numberText("%.2f", sessionTarget) +
            " targetSource=" + numberText("%.2f", source) + " -> cursor seq=" + std::to_string(cursor));
    currentTime = landing - start;
    if (wasPlaying) transport_.setPlaying(true);
}

void SoftwarePlaybackHost::catchClockUp(double source, std::uint64_t generation)
{
    const auto& output = transport_.output();
    if (!output || !state_->armed() || state_->generation() != generation) return;
    if (!(transport_.synchronizerTime() < source)) return;
    // Paused stays paused: only the position moves.
    transport_.setSynchronizer(output->synchronizer.rate(), source, true);
}

// --- teardown -----------------------------------------------------------------------------

void SoftwarePlaybackHost::stop()
{
    state_->requestStop();
    std::optional<SoftwareHostLoopState::SeekOrder> unserved;
    {
        std::lock_guard guard(state_->seekLock);
        unserved = std::exchange(state_->pendingSeek, std::nullopt);
    }
    if (unserved && unserved->done) unserved->done();
    timeTimer_.cancel();
    if (dvrRing_) dvrRing_->close();
    dvrRing_.reset();
    {
        std::lock_guard guard(state_->liveEdgeLock);
        state_->sessionStartPts = NAN;
        state_->newestSourcePts = NAN;
    }
    if (const auto output = transport_.output()) {
        transport_.releaseOutput();
        output->detachVideoLayer(*renderer_->displayLayer());
    }
    if (audioDecoder_) audioDecoder_->close();
    audioDecoder_.reset();
    videoDecoder_->close();
    renderer_->flush(true);
    if (demuxer_) demuxer_->close();
    demuxer_.reset();
    if (isReady.value()) isReady = false;
}

// --- position updates ---------------------------------------------------------------------

void SoftwarePlaybackHost::startTimeUpdates()
{
    timeTimer_.cancel();
    timeTimer_ = plat::CancelToken();
    environment_.repeatOnMainThread(timings_.timeUpdateInterval, alive_, timeTimer_, [this] { onTimeUpdate(); });
}

void SoftwarePlaybackHost::onTimeUpdate()
{
    if (!transport_.output()) return;
    publishClockPosition();
    if (!isLive_) return;
    if (auto edge = liveEdgeSessionTime(); edge && onLiveEdge) onLiveEdge(*edge);
}

void SoftwarePlaybackHost::publishClockPosition()
{
    // Until the clock runs, the position stays where the load or a seek put it.
    if (!state_->armed()) return;
    double s = transport_.synchronizerTime();
    if (!std::isfinite(s)) s = 0;
    if (s < 0) return;
    // Live sources show session time; on-demand ones the duration's timeline, never before 0.
    double position = std::max(s - timelineOffset(), 0.0);
    // Past the end the clock runs on while the last pictures and sound play out; the position
    // stays at the end instead of running on with it.
    if (didReachEnd() && !isLive_ && duration() > 0) position = std::min(position, duration());
    // A live source that ended (a file served without its size) ends at the last time it gave.
    if (didReachEnd() && isLive_) position = std::min(position, liveEdgeSessionTime().value_or(position));
    currentTime = position;
}

double SoftwarePlaybackHost::liveSessionStart() const
{
    std::lock_guard guard(state_->liveEdgeLock);
    return std::isnan(state_->sessionStartPts) ? 0.0 : state_->sessionStartPts;
}

std::optional<double> SoftwarePlaybackHost::liveEdgeSessionTime() const
{
    std::lock_guard guard(state_->liveEdgeLock);
    if (!std::isfinite(state_->sessionStartPts) || !std::isfinite(state_->newestSourcePts)) return std::nullopt;
    return std::max(state_->newestSourcePts - state_->sessionStartPts, 0.0);
}

double SoftwarePlaybackHost::bufferedSessionTime() const { return liveEdgeSessionTime().value_or(0.0); }

} // namespace brisen
