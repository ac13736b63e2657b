/*
 * Implements OwnEngine by forwarding each call to a brisen::BrisenEngine held in a unique_ptr. The
 * published state accessors return references into the facade, so observers subscribe to the
 * facade's own values, and those references last only as long as this object. Control calls pass
 * straight through, and load and seek hand the facade's asynchronous work back for the caller to
 * await.
 */
#include "app/Player/BrisenOwnEngine.h"

#include "engine/Facade/BrisenEngine.h"

namespace vezl {

// Builds its own facade and delegates to the injecting constructor.
BrisenOwnEngine::BrisenOwnEngine()
    : BrisenOwnEngine(std::make_unique<brisen::BrisenEngine>())
{
}

// Every member dereferences m_engine, so the injected engine must not be null.
BrisenOwnEngine::BrisenOwnEngine(std::unique_ptr<brisen::BrisenEngine> engine)
    : m_engine(std::move(engine))
{
}

// Defaulted here, where brisen::BrisenEngine is a complete type, because the unique_ptr deleter
// needs that type's destructor.
BrisenOwnEngine::~BrisenOwnEngine() = default;

const plat::Published<brisen::PlaybackPhase>& BrisenOwnEngine::playbackPhase() const
{
    return m_engine->playbackPhase();
}
const plat::Published<double>& BrisenOwnEngine::duration() const { return m_engine->duration(); }
// Playback position and buffered position come from the facade's clock rather than from direct
// accessors.
const plat::Published<double>& BrisenOwnEngine::currentTime() const { return m_engine->clock().currentTime; }
const plat::Published<double>& BrisenOwnEngine::bufferedPosition() const { return m_engine->clock().bufferedPosition; }
const plat::Published<bool>& BrisenOwnEngine::isSeeking() const { return m_engine->isSeeking(); }
const plat::Published<std::optional<double>>& BrisenOwnEngine::seekTarget() const { return m_engine->seekTarget(); }
const plat::Published<std::vector<brisen::TrackInfo>>& BrisenOwnEngine::audioTracks() const
{
    return m_engine->audioTracks();
}
const plat::Published<std::optional<int>>& BrisenOwnEngine::activeAudioTrackIndex() const
{
    return m_engine->activeAudioTrackIndex();
}
const plat::Published<brisen::VideoFormat>& BrisenOwnEngine::videoFormat() const { return m_engine->videoFormat(); }
const plat::Published<brisen::VideoFormat>& BrisenOwnEngine::sourceVideoFormat() const
{
    return m_engine->sourceVideoFormat();
}
const plat::Published<std::optional<std::string>>& BrisenOwnEngine::activeVideoDecoder() const
{
    return m_engine->activeVideoDecoder();
}
const plat::Published<std::optional<std::string>>& BrisenOwnEngine::activeAudioDecoder() const
{
    return m_engine->activeAudioDecoder();
}
const plat::Published<brisen::PlaybackBackend>& BrisenOwnEngine::playbackBackend() const
{
    return m_engine->playbackBackend();
}
const plat::Published<std::vector<brisen::TrackInfo>>& BrisenOwnEngine::subtitleTracks() const
{
    return m_engine->subtitleTracks();
}
const plat::Published<std::optional<int>>& BrisenOwnEngine::activeSubtitleTrackIndex() const
{
    return m_engine->activeSubtitleTrackIndex();
}
const plat::Published<bool>& BrisenOwnEngine::isLoadingSubtitles() const { return m_engine->isLoadingSubtitles(); }
const plat::Published<std::vector<brisen::SubtitleCue>>& BrisenOwnEngine::subtitleCues() const
{
    return m_engine->subtitleCues();
}

// A coroutine: the url and options are moved into the facade call. This task finishes only when
// the facade's load does, and it rethrows whatever that load throws.
QCoro::Task<void> BrisenOwnEngine::load(std::string url, std::optional<double> startPosition,
                                        brisen::LoadOptions options)
{
    co_await m_engine->load(std::move(url), startPosition, std::move(options));
}

void BrisenOwnEngine::play() { m_engine->play(); }
void BrisenOwnEngine::togglePlayPause() { m_engine->togglePlayPause(); }
void BrisenOwnEngine::stop() { m_engine->stop(); }
void BrisenOwnEngine::setRate(float rate) { m_engine->setRate(rate); }
// Not a coroutine: it returns the facade's task itself, so the caller awaits the facade's seek
// directly.
QCoro::Task<void> BrisenOwnEngine::seek(double seconds) { return m_engine->seek(seconds); }
void BrisenOwnEngine::selectAudioTrack(int id) { m_engine->selectAudioTrack(id); }
void BrisenOwnEngine::selectSubtitleTrack(int id) { m_engine->selectSubtitleTrack(id); }
void BrisenOwnEngine::clearSubtitle() { m_engine->clearSubtitle(); }
void BrisenOwnEngine::setVolume(float volume) { m_engine->setVolume(volume); }
void BrisenOwnEngine::setVideoGravity(plat::VideoSurface::Gravity gravity) { m_engine->setVideoGravity(gravity); }
// The view pointer is passed through unchanged; any rules for binding belong to the facade.
void BrisenOwnEngine::bind(brisen::BrisenPlayerView* view) { m_engine->bind(view); }

} // namespace vezl
