#pragma once
// SystemPlayerEngine: the PlaybackEngine over the system player (plat::SystemPlayer, GStreamer
// playbin3). Every 0.25 s it turns the player's state into a progress report and a snapshot,
// reports the end of the item and a failed item once per load, offers the item's audio
// renditions and plays the user's choice, and recovers from stalls on its own: after 8 s of
// waiting while the buffer does not grow it nudges the player forward, after 16 s it skips 2 s,
// after 24 s it rebuilds the item at the current position, and after 32 s it marks its
// recovery exhausted in the snapshot (`recoveryExhausted`, until playback runs again); giving up
// on the source is the session's decision (StallWatch). A position that stood from a seek on
// (plat::SystemPlayer::stoodSinceSeek()) is rebuilt at once. Each step waits for playback to
// move on, not merely to report playing.
//
// The height cap of a load is recorded but not applied: GStreamer 1.22's HLS client has no
// variant cap and choosing variants ourselves would lose its bitrate adaptation.
//
// Main thread only. After teardown() no callback is called, also not for an end or a failure
// the player reports later. The tick runs on the injected scheduler.
#include "app/Player/MainTicker.h"
#include "app/Player/PlaybackEngine.h"
#include "platform/Media/HttpHeaderFields.h"
#include "platform/Media/MediaStreamInfo.h"
#include "platform/Media/SeekWindow.h"
#include "platform/Media/SystemPlayer.h"
#include "platform/Media/VideoSurface.h"

#include <QPointer>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace brisen {
class BrisenPlayerView;
}

namespace vezl {

class SystemPlayerEngine : public PlaybackEngine {
    Q_OBJECT
public:
    struct Timings {
        std::chrono::milliseconds tick{250};
        double stallSeconds = 8.0; // stalled time before each recovery step
        int maxInterventions = 3;
        double skipSeconds = 2.0;
        std::int64_t stalledGrowthMs = 249; // buffer growth per tick that still counts as stalled
    };
    struct Environment {
        plat::Scheduler* scheduler = nullptr;               // null: the system scheduler
        std::unique_ptr<plat::SystemPlayerBackend> backend; // null: GStreamer
        // With a given backend: how the player watches its position (none: it does not).
        std::optional<plat::SystemPlayer::Options> backendOptions;
        plat::SystemPlayer::AudioOutput audioOutput = plat::SystemPlayer::AudioOutput::automatic;
        Timings timings;
    };

    static const QString kItemFailed; // "تعذّر تشغيل هذا المصدر."

    SystemPlayerEngine();
    explicit SystemPlayerEngine(Environment environment);
    ~SystemPlayerEngine() override;

    plat::SystemPlayer& player() { return *m_player; }
    plat::VideoSurface& surface() { return m_surface; }

    // PlaybackEngine
    brisen::BrisenPlayerView* playerView() const override { return m_view.get(); }
    bool isOwnEngine() const override { return false; }
    void load(const LoadRequest& request) override;
    void teardown() override;
    void togglePlayPause() override;
    void seekBy(double seconds) override;
    void seekTo(double seconds) override;
    void seekToFraction(double fraction) override;
    void setAspectMode(AspectMode mode) override;
    void setPlaybackSpeed(float speed) override;
    void setVolume(float volume) override;
    void selectAudio(int id) override;

    // The stall ladder's next step (0 nudge, 1 skip, 2 rebuild) and steps taken; for tests.
    int ladderStage() const { return m_ladderStage; }
    int interventions() const { return m_interventions; }

    // Buffered end in milliseconds: the end of the first loaded range that contains the
    // current time or starts after it; 0 when none.
    static std::int64_t bufferedPositionMs(const std::vector<plat::TimeRange>& loaded, double current);
    // The audio label: the rendition's name, else the English name of its language, else the
    // code upper-cased, else "Audio".
    static QString audioLabel(const plat::MediaStreamInfo& option);
    static QString langCode(const plat::MediaStreamInfo& option);

private:
    // Where a seek on the current item may land: its length, or no end while that is unknown.
    plat::SeekWindow seekWindow() const;
    std::shared_ptr<plat::PlayerItem> makeItem() const;
    void installItem(const std::shared_ptr<plat::PlayerItem>& item);
    void startTicker();
    void tick();
    PlaybackStatus statusFor(const plat::PlayerItem& item);
    // Counts the stall and says whether the next recovery step is due.
    bool judgeStall(double position);
    void intervene();
    void rebuild(double position);
    void tracksChanged(plat::PlayerItem* item);
    void autoPickAudio();
    void refreshAudioOptions();
    float startRate() const { return playbackSpeed() > 0 ? playbackSpeed() : 1.0f; }

    Environment m_env;
    std::unique_ptr<plat::SystemPlayer> m_player;
    plat::VideoSurface m_surface;
    std::unique_ptr<brisen::BrisenPlayerView> m_view;
    MainTicker m_ticker;
    QMetaObject::Connection m_endConnection;
    QMetaObject::Connection m_tracksConnection;
    std::optional<std::vector<plat::MediaStreamInfo>> m_audioGroup;
    std::optional<QString> m_preferredAudioLang;
    std::optional<QUrl> m_currentUrl;
    plat::HttpHeaderFields m_currentHeaders;
    bool m_reportedError = false;
    bool m_reportedEnded = false;
    bool m_didAutoPickAudio = false;
    bool m_didUserPickAudio = false;
    int m_stallTicks = 0;
    int m_ladderStage = 0;
    int m_interventions = 0;
    bool m_escalatedStall = false;
    // Where playback stood when it first reported playing after a recovery step; the ladder
    // starts over once it has played on from there by kRecoveredAfterSeconds.
    static constexpr double kRecoveredAfterSeconds = 1.0;
    std::optional<double> m_playingSince;
    std::int64_t m_lastBufferedMs = 0;
    bool m_sawReady = false;
    bool m_tornDown = false;
};

} // namespace vezl
