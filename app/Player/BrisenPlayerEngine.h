#pragma once
// BrisenPlayerEngine: the PlaybackEngine over the own playback engine, held through what a player
// uses of its facade (brisen::PlaybackFacade: brisen::BrisenEngine in the program, a fake in tests). It subscribes to the engine's published values and
// turns them into the contract's reports (snapshots, progress at most every 250 ms, the
// buffered percent at most every 500 ms, errors, the end), display labels for the statistics
// panel, the audio options, the embedded subtitle tracks and cues, and the subtitle clock.
//
// A stalled or rebuffering phase is reported in the snapshot (`stalled`); how long the session
// waits for it is not the adapter's decision (StallWatch). The engine's error phase is reported
// once per load; a load that fails is reported on top of that with the error's text. A load that ends because a newer load or teardown() superseded it is
// not reported: it is not a failure of what plays now.
//
// Main thread only. teardown() stops the engine; the subscriptions stay until the adapter is
// released, so the stopped engine's reset values still arrive (the model ignores a torn-down
// adapter). A load in flight keeps the adapter alive until the engine's load returns, which is
// why adapters are shared. Throttles run on the injected scheduler.
#include "app/Data/Subs/BitmapSubtitleCue.h"
#include "app/Data/Subs/SubtitleCue.h"
#include "app/Player/EmbeddedSubtitleOption.h"
#include "app/Player/LatestThrottle.h"
#include "app/Player/PlaybackEngine.h"
#include "app/UI/RowListModel.h"
#include "engine/Facade/PlaybackFacade.h"
#include "platform/Dispatch/SubscriptionBag.h"
#include "platform/Dispatch/TaskHandle.h"

#include <QList>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brisen {
class BrisenPlayerView;
}

namespace vezl {

class BrisenPlayerEngine : public PlaybackEngine, public std::enable_shared_from_this<BrisenPlayerEngine> {
    Q_OBJECT
    Q_PROPERTY(QString videoFormatLabel READ videoFormatLabel NOTIFY labelsChanged)
    Q_PROPERTY(QString sourceVideoFormatLabel READ sourceVideoFormatLabel NOTIFY labelsChanged)
    // "" while the engine names none.
    Q_PROPERTY(QString videoDecoderLabel READ videoDecoderLabelText NOTIFY labelsChanged)
    Q_PROPERTY(QString audioDecoderLabel READ audioDecoderLabelText NOTIFY labelsChanged)
    Q_PROPERTY(QString playbackBackendLabel READ playbackBackendLabelText NOTIFY labelsChanged)
    Q_PROPERTY(bool networkStalled READ networkStalled NOTIFY networkStalledChanged)
    // One row per track inside the media, keyed by the track id; roles "trackId", "label",
    // "languageCode" ("" when unknown), "isBitmap", "isForced", "isSdh", "isSelected".
    Q_PROPERTY(vezl::ListModelBase* embeddedSubtitleOptions READ embeddedSubtitleRows CONSTANT)
    // -1 while no embedded track is shown.
    Q_PROPERTY(int activeEmbeddedSubtitleId READ activeEmbeddedSubtitleIdOrNone NOTIFY activeEmbeddedSubtitleIdChanged)
    Q_PROPERTY(bool embeddedSubtitlesLoading READ embeddedSubtitlesLoading NOTIFY embeddedSubtitlesLoadingChanged)
    // A QList<BitmapSubtitleCue>.
    Q_PROPERTY(QVariant embeddedBitmapCues READ embeddedBitmapCueValue NOTIFY embeddedBitmapCuesChanged)
public:
    struct Timings {
        std::chrono::milliseconds positionInterval{250};
        std::chrono::milliseconds bufferedInterval{500};
    };
    struct Environment {
        plat::Scheduler* scheduler = nullptr; // null: the system scheduler
        Timings timings;
    };

    static constexpr std::int64_t kProbeSize = 12'000'000;
    static constexpr std::int64_t kMaxAnalyzeDuration = 10'000'000;

    // An adapter over a new facade; none when the facade cannot be built.
    static std::shared_ptr<BrisenPlayerEngine> create();
    static std::shared_ptr<BrisenPlayerEngine> create(Environment environment);
    BrisenPlayerEngine(std::unique_ptr<brisen::PlaybackFacade> engine, Environment environment);
    ~BrisenPlayerEngine() override;

    // PlaybackEngine
    brisen::BrisenPlayerView* playerView() const override { return m_view.get(); }
    bool isOwnEngine() const override { return true; }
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
    std::optional<int> activeEmbeddedSubtitleId() const override { return m_activeEmbeddedSubtitleId; }
    QList<SubtitleCue> embeddedTextCues() const override { return m_embeddedTextCues; }
    void selectEmbeddedSubtitle(int id) override;
    void clearEmbeddedSubtitle() override;

    // Display values
    QString videoFormatLabel() const { return m_videoFormatLabel; }
    QString sourceVideoFormatLabel() const { return m_sourceVideoFormatLabel; }
    const std::optional<QString>& videoDecoderLabel() const { return m_videoDecoderLabel; }
    const std::optional<QString>& audioDecoderLabel() const { return m_audioDecoderLabel; }
    const std::optional<QString>& playbackBackendLabel() const { return m_playbackBackendLabel; }
    bool networkStalled() const { return m_networkStalled; }
    const std::vector<EmbeddedSubtitleOption>& embeddedSubtitleOptions() const { return m_embeddedSubtitleOptions; }
    bool embeddedSubtitlesLoading() const { return m_embeddedSubtitlesLoading; }
    const std::vector<BitmapSubtitleCue>& embeddedBitmapCues() const { return m_embeddedBitmapCues; }

    // Pure helpers.
    static QString formatLabel(brisen::VideoFormat format);
    static std::optional<QString> backendLabel(brisen::PlaybackBackend backend);
    // "ar", "ja", "en" when the text gives none.
    static QStringList audioLanguagePrefs(const std::optional<QString>& text);
    static QString audioLabel(const brisen::TrackInfo& track);
    static QString subtitleLabel(const brisen::TrackInfo& track);
    static std::optional<brisen::TrackInfo> bestDecodableTrack(const std::vector<brisen::TrackInfo>& tracks);

Q_SIGNALS:
    void labelsChanged();
    void networkStalledChanged();
    void embeddedSubtitleOptionsChanged();
    void activeEmbeddedSubtitleIdChanged();
    void embeddedSubtitlesLoadingChanged();
    void embeddedTextCuesChanged();
    void embeddedBitmapCuesChanged();

private:
    void subscribeToEngine();
    void handlePhase(const brisen::PlaybackPhase& phase);
    void handleBuffered(double buffered);
    void runSeek(std::function<QCoro::Task<void>(brisen::PlaybackFacade&)> seek);
    void sendSnapshot();
    void rebuildAudioOptions();
    void rescueUndecodableAudioIfNeeded();
    void rebuildEmbeddedSubtitleOptions();
    void convertCues(const std::vector<brisen::SubtitleCue>& cues);
    void updateSubtitleClock();
    void setLabel(QString& field, const QString& value);
    void setOptionalLabel(std::optional<QString>& field, const std::optional<QString>& value);
    void setNetworkStalled(bool stalled);

    QString videoDecoderLabelText() const { return m_videoDecoderLabel.value_or(QString()); }
    QString audioDecoderLabelText() const { return m_audioDecoderLabel.value_or(QString()); }
    QString playbackBackendLabelText() const { return m_playbackBackendLabel.value_or(QString()); }
    ListModelBase* embeddedSubtitleRows() const { return m_embeddedSubtitleRows; }
    int activeEmbeddedSubtitleIdOrNone() const { return m_activeEmbeddedSubtitleId.value_or(-1); }
    QVariant embeddedBitmapCueValue() const;

    std::unique_ptr<brisen::PlaybackFacade> m_engine;
    Environment m_env;
    std::unique_ptr<brisen::BrisenPlayerView> m_view;
    std::unique_ptr<LatestThrottle<double>> m_positionThrottle;
    std::unique_ptr<LatestThrottle<double>> m_bufferedThrottle;
    plat::SubscriptionBag m_cancellables;

    QString m_videoFormatLabel = QStringLiteral("SDR");
    QString m_sourceVideoFormatLabel = QStringLiteral("SDR");
    std::optional<QString> m_videoDecoderLabel;
    std::optional<QString> m_audioDecoderLabel;
    std::optional<QString> m_playbackBackendLabel;
    bool m_networkStalled = false;
    // A track as the panel's list holds it, without optional members: GCC 12 takes a disengaged
    // optional string swapped while the list reorders its rows for a read of uninitialised memory.
    struct EmbeddedTrackRow {
        int id = 0;
        QString label;
        QString languageCode; // "" when unknown
        bool isBitmap = false;
        bool isForced = false;
        bool isSdh = false;
        bool isSelected = false;
    };

    std::vector<EmbeddedSubtitleOption> m_embeddedSubtitleOptions;
    RowListModel<EmbeddedTrackRow>* m_embeddedSubtitleRows;
    std::optional<int> m_activeEmbeddedSubtitleId;
    bool m_embeddedSubtitlesLoading = false;
    QList<SubtitleCue> m_embeddedTextCues;
    std::vector<BitmapSubtitleCue> m_embeddedBitmapCues;

    std::optional<QString> m_preferredAudioLang;
    bool m_didRescueAudio = false;
    bool m_reportedError = false;
    bool m_reportedEnded = false;
    // A load was asked for and the engine has not started it: its clock is the item before's.
    bool m_loadStarting = false;
    PlaybackSnapshot m_snapshot;
};

} // namespace vezl
