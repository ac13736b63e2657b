#pragma once
// PlaybackEngine: the one contract through which the player model plays a source, whichever
// back end plays it (the own engine through BrisenPlayerEngine, the system player through
// SystemPlayerEngine).
//
// Calling order: create, install the callbacks, load(), then transport and track operations,
// possibly load() again for the next source of the same kind, and finally teardown(). A load
// replaces the item and re-arms the end and error reports. Adapters report a failure through
// onError with a display text and limit repeats (see each adapter).
//
// Main thread only: every member is used there and every callback is invoked there.
// The QML player screen reads the properties below from the model's `engine`.
#include "app/Data/Subs/SubtitleCue.h"
#include "app/Domain/AspectMode.h"
#include "app/Player/AudioTrackOption.h"
#include "app/Player/PlaybackSnapshot.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace brisen {
class BrisenPlayerView;
}

namespace vezl {

class PlaybackEngine : public QObject {
    Q_OBJECT
    // Media time in milliseconds against which external subtitle cues are timed.
    Q_PROPERTY(qint64 subtitlePositionMs READ subtitlePositionMs NOTIFY subtitlePositionMsChanged)
    Q_PROPERTY(float playbackSpeed READ playbackSpeed NOTIFY playbackSpeedChanged)
    // Height of the picture shown; 0 while unknown.
    Q_PROPERTY(int currentVideoHeight READ currentVideoHeightOrZero NOTIFY currentVideoHeightChanged)
    // The view that shows the video (a brisen::BrisenPlayerView); see BrisenVideoSurface.
    Q_PROPERTY(QObject* playerView READ playerViewObject CONSTANT)
    Q_PROPERTY(bool isOwnEngine READ isOwnEngine CONSTANT)
public:
    struct LoadRequest {
        QUrl url;
        double startAtSec = 0;       // 0 or less: from the start
        float playbackSpeed = 1.0f;
        AspectMode aspectMode = AspectMode::fit;
        std::optional<int> maxVideoHeight;
        std::optional<QString> preferredAudioLang;
        std::optional<QString> httpUserAgent;
        std::optional<QString> httpReferer;
    };

    explicit PlaybackEngine(QObject* parent = nullptr);
    ~PlaybackEngine() override;

    // Callbacks; the model installs them before the first load.
    std::function<void(const PlaybackSnapshot&)> onSnapshot;
    std::function<void(double positionSec, double durationSec)> onProgress;
    std::function<void(const QString& message)> onError;
    std::function<void()> onEnded;

    virtual brisen::BrisenPlayerView* playerView() const = 0;
    std::int64_t subtitlePositionMs() const { return m_subtitlePositionMs; }
    AspectMode aspectMode() const { return m_aspectMode; }
    float playbackSpeed() const { return m_playbackSpeed; }
    std::optional<int> maxVideoHeight() const { return m_maxVideoHeight; }
    const std::vector<AudioTrackOption>& audioOptions() const { return m_audioOptions; }
    std::optional<int> currentVideoHeight() const { return m_currentVideoHeight; }
    virtual bool isOwnEngine() const = 0;

    virtual void load(const LoadRequest& request) = 0;
    // Stops playback for good (see each adapter for which callbacks may still arrive).
    virtual void teardown() = 0;
    virtual void togglePlayPause() = 0;
    // Relative seek; the target never goes below 0.
    virtual void seekBy(double seconds) = 0;
    // Seeks to this media time, clamped to [0, duration]; nothing while the duration is unknown.
    virtual void seekTo(double seconds) = 0;
    // Seeks to fraction x duration, clamped to [0, duration]; nothing while the duration is unknown.
    virtual void seekToFraction(double fraction) = 0;
    virtual void setAspectMode(AspectMode mode) = 0;
    virtual void setPlaybackSpeed(float speed) = 0;
    // Output volume, 0...1 (the model passes 0 while muted).
    virtual void setVolume(float volume) = 0;
    // Plays the option with this id and marks the choice as the user's for this load.
    virtual void selectAudio(int id) = 0;

    // Subtitle tracks inside the media, which only the own engine shows; the system player's
    // adapter has none and ignores the calls.
    virtual std::optional<int> activeEmbeddedSubtitleId() const { return std::nullopt; }
    virtual QList<SubtitleCue> embeddedTextCues() const { return {}; }
    virtual void selectEmbeddedSubtitle(int id) { Q_UNUSED(id); }
    virtual void clearEmbeddedSubtitle() { }

Q_SIGNALS:
    void subtitlePositionMsChanged();
    void playbackSpeedChanged();
    void audioOptionsChanged();
    void currentVideoHeightChanged();

protected:
    // Setters that notify only on change.
    void setSubtitlePositionMs(std::int64_t ms);
    void storeAspectMode(AspectMode mode) { m_aspectMode = mode; }
    void storePlaybackSpeed(float speed);
    void storeMaxVideoHeight(std::optional<int> height) { m_maxVideoHeight = height; }
    void setAudioOptions(std::vector<AudioTrackOption> options);
    void setCurrentVideoHeight(std::optional<int> height);

private:
    QObject* playerViewObject() const;
    int currentVideoHeightOrZero() const { return m_currentVideoHeight.value_or(0); }

    std::int64_t m_subtitlePositionMs = 0;
    AspectMode m_aspectMode = AspectMode::fit;
    float m_playbackSpeed = 1.0f;
    std::optional<int> m_maxVideoHeight;
    std::vector<AudioTrackOption> m_audioOptions;
    std::optional<int> m_currentVideoHeight;
};

} // namespace vezl
