#include "engine/Audio/AudioPlaybackHost.h"

#include "engine/Audio/AudioOutput.h"
#include "engine/Audio/AudioPlaybackHostShared.h"
#include "engine/Decoder/AudioDecoder.h"
#include "engine/Demuxer/Demuxer.h"
#include "engine/Diagnostics/EngineLog.h"
#include "engine/Support/NumberText.h"
#include "platform/Dispatch/DispatchQueue.h"
#include "platform/Dispatch/Scheduler.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>

namespace brisen {

namespace {
void logAudioHost(const std::string& line) { EngineLog::emit(line, EngineLog::Category::swPlayback); }
} // namespace

AudioPlaybackHost::HostError::HostError(Kind kind)
    : std::runtime_error(kind == Kind::hlsPlaylist ? "Source is an HLS playlist, which the audio path cannot open"
                                                   : "Source has no audio stream")
    , kind_(kind)
{
}

AudioPlaybackHost::AudioPlaybackHost(PlaybackHostEnvironment environment, AudioHostTimings timings)
    : environment_(std::move(environment))
    , timings_(timings)
    , shared_(std::make_shared<Shared>())
    , transport_(shared_, rate, [this] { startLoop(); })
    , demuxQueue_(std::make_unique<plat::DispatchQueue>("engine.audio.demux"))
{
}

AudioPlaybackHost::~AudioPlaybackHost()
{
    stop();
    *alive_ = false;
    demuxQueue_.reset(); // joins the loop, which sees the stop flag within one wait slice
}

QCoro::Task<void> AudioPlaybackHost::load(std::shared_ptr<Demuxer> demuxer, std::optional<double> startPosition,
                                          std::optional<std::int32_t> audioSourceStreamIndex)
{
    // Nothing is kept until the stream and its decoder stand: a host whose load failed has no
    // demuxer, decoder or output, so every later call finds nothing to act on.
    try {
        AVFormatContext* context = demuxer ? demuxer->formatContext() : nullptr;
        const double length = context && context->duration > 0 ? double(context->duration) / 1'000'000.0 : 0.0;
        const int index = audioSourceStreamIndex ? *audioSourceStreamIndex
            : context                            ? av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)
                                                 : -1;
        const AVStream* stream = index >= 0 && demuxer ? demuxer->stream(index) : nullptr;
        // Only an audio stream can be played here, whatever index the caller chose.
        if (!stream || stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            throw HostError(HostError::Kind::noAudioStream);
        logAudioHost("[AudioHost] session start: audioCodecID=" + std::to_string(unsigned(stream->codecpar->codec_id)) +
                     " duration=" + numberText("%.1f", length) + "s");
        auto decoder = std::make_shared<AudioDecoder>();
        decoder->open(stream);

        demuxer_ = std::move(demuxer);
        duration = length;
        decoder_ = std::move(decoder);
        audioStreamIndex_ = index;
        timeBaseSeconds_ = stream->time_base.den > 0 ? av_q2d(stream->time_base) : 0.0;
        lengthless_ = !(length > 0);
    } catch (...) {
        // The demuxer was handed over: it is closed here, as stop() would.
        if (demuxer) demuxer->close();
        throw;
    }
    transport_.setOutput(environment_.makeOutput());

    initialClockTime_ = 0;
    if (startPosition && *startPosition > 0 && std::isfinite(*startPosition)) {
        initialClockTime_ = *startPosition;
        demuxer_->seek(initialClockTime_);
        currentTime = *startPosition;
    }
    startTimeUpdates();
    isReady = true;
    co_return;
}

// --- transport ----------------------------------------------------------------------------

void AudioPlaybackHost::play() { transport_.play(); }
void AudioPlaybackHost::pause() { transport_.pause(); }
void AudioPlaybackHost::setRate(float newRate) { transport_.setRate(newRate); }
float AudioPlaybackHost::volume() const { return transport_.volume(); }
void AudioPlaybackHost::setVolume(float newVolume) { transport_.setVolume(newVolume); }

// --- seek and stop ------------------------------------------------------------------------

QCoro::Task<void> AudioPlaybackHost::seek(double seconds)
{
    if (!demuxer_ || !std::isfinite(seconds)) co_return;
    const bool wasPlaying = shared_->holdPlaying();
    demuxer_->seek(seconds);
    if (decoder_) decoder_->flush();
    // The loop queues only under the output's lock and for the generation it read: from here on
    // nothing it read before the seek reaches the renderer after this flush.
    shared_->nextGeneration();
    if (const auto& output = transport_.output()) {
        std::lock_guard guard(output->lock);
        output->renderer.flush();
    }
    currentTime = seconds;
    if (!transport_.loopsStarted()) {
        initialClockTime_ = seconds; // the clock starts there with the first queued audio
        co_return;
    }
    transport_.placeClock(seconds, wasPlaying);
}

void AudioPlaybackHost::stop()
{
    shared_->requestStop();
    timeTimer_.cancel();
    transport_.releaseOutput();
    if (decoder_) decoder_->close();
    decoder_.reset();
    if (demuxer_) demuxer_->close();
    demuxer_.reset();
    if (isReady.value()) isReady = false;
}

// --- position updates ---------------------------------------------------------------------

void AudioPlaybackHost::startTimeUpdates()
{
    timeTimer_.cancel();
    timeTimer_ = plat::CancelToken();
    environment_.repeatOnMainThread(timings_.timeUpdateInterval, alive_, timeTimer_, [this] { onTimeUpdate(); });
}

void AudioPlaybackHost::onTimeUpdate()
{
    // Until the clock runs, the position stays where the load or a seek put it.
    if (!transport_.output() || !shared_->armed()) return;
    double s = transport_.synchronizerTime();
    if (!std::isfinite(s)) s = 0;
    if (s < 0) return;
    double position = s;
    // Past the end the clock runs on while the last sound plays out; the position stays at the
    // end instead of running on with it.
    if (didReachEnd() && duration() > 0) position = std::min(position, duration());
    currentTime = position;
}

bool AudioPlaybackHost::loopFinished() const
{
    std::lock_guard guard(shared_->flagsLock);
    return !shared_->loopRunning;
}

} // namespace brisen
