/*
 * Keeps the state shared by every adapter, with setters that notify only on change; the adapters
 * call them and QML reads the matching properties.
 */
#include "app/Player/PlaybackEngine.h"

#include "engine/View/BrisenPlayerView.h"

namespace vezl {

PlaybackEngine::PlaybackEngine(QObject* parent)
    : QObject(parent)
{
}

PlaybackEngine::~PlaybackEngine() = default;

void PlaybackEngine::setSubtitlePositionMs(std::int64_t ms)
{
    if (ms == m_subtitlePositionMs) return;
    m_subtitlePositionMs = ms;
    Q_EMIT subtitlePositionMsChanged();
}

void PlaybackEngine::storePlaybackSpeed(float speed)
{
    // Exact float comparison: any different value notifies.
    if (speed == m_playbackSpeed) return;
    m_playbackSpeed = speed;
    Q_EMIT playbackSpeedChanged();
}

void PlaybackEngine::setAudioOptions(std::vector<AudioTrackOption> options)
{
    // Compares whole lists, so an equal list is neither moved in nor announced.
    if (options == m_audioOptions) return;
    m_audioOptions = std::move(options);
    Q_EMIT audioOptionsChanged();
}

void PlaybackEngine::setCurrentVideoHeight(std::optional<int> height)
{
    if (height == m_currentVideoHeight) return;
    m_currentVideoHeight = height;
    Q_EMIT currentVideoHeightChanged();
}

// Hands the adapter's view to QML as a plain QObject.
QObject* PlaybackEngine::playerViewObject() const { return playerView(); }

} // namespace vezl
