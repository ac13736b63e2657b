#pragma once
// PlayerModel: the model of one playback. The player screen makes one per PlaybackTarget, calls
// start() when it is shown and teardown() when it closes, and in between reads the properties
// and calls the operations below.
//
// It finds the target's sources (add-on resolution for catalogue titles, the dubbed resolver,
// the live channel list), plays each through one adapter behind PlaybackEngine (the own engine
// for debrid, Matroska, WebM and transport-stream sources, the system player otherwise),
// follows playback through the adapter's callbacks, saves watch progress, scrobbles to Trakt,
// moves past sources that never start, offers the next episode, publishes now-playing
// information, carries the subtitle choice and opens the picture-in-picture panel.
//
// Main thread only. Every task it starts holds it weakly and is cancelled by teardown() and by
// a restart for the next episode; callbacks of an adapter other than the current one are
// ignored. Destroying the model does not tear playback down: the owner calls teardown() first.
// Every wait runs on the injected scheduler.
#include "app/App/VezlApp.h"
#include "app/Data/Streaming/HlsStreamResolveResult.h"
#include "app/Data/Streaming/HlsStreamSource.h"
#include "app/Data/Subs/ResolvedSubtitle.h"
#include "app/Data/Subs/SubtitleCandidate.h"
#include "app/Domain/StreamRequest.h"
#include "app/Player/AudioTrackOption.h"
#include "app/Player/PlaybackEngine.h"
#include "app/Player/PlaybackStatus.h"
#include "app/Player/StallWatch.h"
#include "app/UI/RowListModel.h"
#include "app/Domain/PlaybackTarget.h"
#include "platform/Dispatch/Clock.h"
#include "platform/Dispatch/Scheduler.h"
#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/TaskHandle.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vezl {

class AppEnvironment;
class NowPlayingCenter;
class NowPlayingManager;
class PiPController;
class SubtitleResolver;
class TraktScrobbler;

// The next episode the up-next card offers.
struct UpNextTarget {
    Q_GADGET
    Q_PROPERTY(int season READ seasonNumber)
    Q_PROPERTY(int episode READ episodeNumber)
    // "" when unknown.
    Q_PROPERTY(QString episodeName READ episodeNameOrEmpty)
    Q_PROPERTY(QString stillUrl READ stillUrlOrEmpty)
public:
    std::int64_t season = 0;
    std::int64_t episode = 0;
    std::optional<QString> episodeName;
    std::optional<QString> stillUrl;
    bool operator==(const UpNextTarget&) const = default;

    int seasonNumber() const { return int(season); }
    int episodeNumber() const { return int(episode); }
    QString episodeNameOrEmpty() const { return episodeName.value_or(QString()); }
    QString stillUrlOrEmpty() const { return stillUrl.value_or(QString()); }
};

class PlayerModel : public QObject {
    Q_OBJECT
    // For QML: `PlayerModel { app: theApp }` builds the model for the application's current
    // playback target with the real services, once; C++ uses the constructor below instead.
    Q_PROPERTY(vezl::VezlApp* app READ app WRITE setApp NOTIFY appChanged)
    // The target's identity: "url:…", "route:<type>:<tmdb>:<season>:<episode>", "dubbed:…".
    Q_PROPERTY(QString targetId READ targetId NOTIFY targetChanged)
    Q_PROPERTY(bool isLiveChannel READ isLiveChannel NOTIFY targetChanged)
    // The current adapter (a PlaybackEngine, or a BrisenPlayerEngine with its labels and
    // embedded subtitles) and its video view; null while there is none.
    Q_PROPERTY(QObject* engine READ engineObject NOTIFY engineChanged)
    Q_PROPERTY(QObject* playerView READ playerViewObject NOTIFY engineChanged)
    Q_PROPERTY(bool engineIsBrisen READ engineIsBrisen NOTIFY engineChanged)
    // One row per source in offered order, keyed by its address; roles "url", "label",
    // "displayLabel", "sourceKey".
    Q_PROPERTY(vezl::ListModelBase* sources READ sourceRows CONSTANT)
    Q_PROPERTY(int activeIndex READ activeIndex NOTIFY activeIndexChanged)
    Q_PROPERTY(bool started READ started NOTIFY startedChanged)
    // PlaybackStatus raw text: "loading", "buffering", "playing", "paused", "ended", "error".
    Q_PROPERTY(QString status READ statusText NOTIFY statusChanged)
    Q_PROPERTY(double position READ position NOTIFY positionChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(double bufferedFraction READ bufferedFraction NOTIFY bufferedFractionChanged)
    // "" while no message is shown.
    Q_PROPERTY(QString errorText READ errorTextOrEmpty NOTIFY errorTextChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorTextChanged)
    Q_PROPERTY(bool everPlayed READ everPlayed NOTIFY everPlayedChanged)
    // One row per audio option in the adapter's order, keyed by its id; roles "optionId",
    // "label", "languageCode" ("" when unknown), "isSelected".
    Q_PROPERTY(vezl::ListModelBase* audioOptions READ audioOptionRows CONSTANT)
    // One row per candidate, keyed by its id; roles "candidateId", "source", "title", "author",
    // "hi", "forced", "language", "matchPercent" (-1 when unknown).
    Q_PROPERTY(vezl::ListModelBase* subCandidates READ subCandidateRows CONSTANT)
    // The external subtitle in use: its source and language.
    Q_PROPERTY(bool hasResolvedSub READ hasResolvedSub NOTIFY resolvedSubChanged)
    Q_PROPERTY(QString resolvedSubSource READ resolvedSubSource NOTIFY resolvedSubChanged)
    Q_PROPERTY(QString resolvedSubLanguage READ resolvedSubLanguage NOTIFY resolvedSubChanged)
    Q_PROPERTY(QString activeSubId READ activeSubIdOrEmpty NOTIFY activeSubIdChanged)
    Q_PROPERTY(bool subsOff READ subsOff NOTIFY subsOffChanged)
    Q_PROPERTY(QString activeSubLang READ activeSubLang NOTIFY activeSubLangChanged)
    // "" while no notice is shown.
    Q_PROPERTY(QString subMessage READ subMessageOrEmpty NOTIFY subMessageChanged)
    Q_PROPERTY(qint64 subtitleOffsetMs READ subtitleOffsetMs WRITE setSubtitleOffsetMs NOTIFY subtitleOffsetMsChanged)
    // A default target (season and episode 0) while no next episode is known.
    Q_PROPERTY(vezl::UpNextTarget nextEpisode READ nextEpisodeOrNone NOTIFY nextEpisodeChanged)
    Q_PROPERTY(bool hasNextEpisode READ hasNextEpisode NOTIFY nextEpisodeChanged)
    Q_PROPERTY(bool upNextActive READ upNextActive NOTIFY upNextActiveChanged)
    Q_PROPERTY(int upNextCountdown READ upNextCountdown NOTIFY upNextCountdownChanged)
    Q_PROPERTY(double volume READ volume NOTIFY volumeChanged)
    Q_PROPERTY(bool muted READ muted WRITE setMuted NOTIFY mutedChanged)
    Q_PROPERTY(QString displayTitle READ displayTitleOrEmpty NOTIFY displayChanged)
    Q_PROPERTY(QString displaySubtitle READ displaySubtitleOrEmpty NOTIFY displayChanged)
    Q_PROPERTY(QString backdrop READ backdropOrEmpty NOTIFY targetChanged)
    Q_PROPERTY(bool showLoader READ showLoader NOTIFY showLoaderChanged)
    Q_PROPERTY(double currentSpeed READ currentSpeed NOTIFY currentSpeedChanged)
    // The picture-in-picture panel is up (the screen then shows its placeholder).
    Q_PROPERTY(bool pipActive READ pipActive NOTIFY pipActiveChanged)
    // What the panel's window is made from, handed in by the page that shows the player.
    Q_PROPERTY(QQmlComponent* pipWindow READ pipWindow WRITE setPipWindow NOTIFY pipWindowChanged)
    Q_PROPERTY(bool tornDown READ tornDown NOTIFY tornDownChanged)

public:
    // Every wait of the model, with the product's values as defaults.
    struct Timings {
        std::chrono::milliseconds resolutionTimeout{22000};
        StallWatch::Timings stall;
        std::chrono::milliseconds upNextStep{1000};
        std::chrono::milliseconds noticeLifetime{2500};
        std::chrono::milliseconds saveInterval{4000};
    };
    static constexpr double kMinSavePositionSec = 15;
    static constexpr double kUpNextLeadSec = 20;
    static constexpr int kUpNextCountdown = 12;
    static constexpr int kLiveStartLimit = 3;

    // What the model is built with besides the container. Null members take the real ones.
    struct Services {
        plat::Scheduler* scheduler = nullptr;
        // Make a new adapter; the own engine's may return null when its engine cannot be built.
        std::function<std::shared_ptr<PlaybackEngine>()> makeOwnEngine;
        std::function<std::shared_ptr<PlaybackEngine>()> makeSystemEngine;
        PiPController* pip = nullptr;
        NowPlayingCenter* nowPlaying = nullptr;
        // Whether subtitles are looked for with the container's subtitle services (off where no
        // outside service may be asked).
        bool subtitleDiscovery = true;
        // Finds and downloads external subtitles; null: the container's.
        SubtitleResolver* subtitleResolver = nullptr;
        // Downloads now-playing artwork; null: over HTTP(S).
        std::function<QCoro::Task<std::optional<QImage>>(QUrl, plat::CancelToken)> artworkFetcher;
        Timings timings;
    };

    static constexpr const char* kVolumeKey = "mac_player_volume";

    // For QML only: set `app` before use.
    explicit PlayerModel(QObject* parent = nullptr);
    PlayerModel(PlaybackTarget target, AppEnvironment& env, QObject* parent = nullptr);
    PlayerModel(PlaybackTarget target, AppEnvironment& env, Services services, QObject* parent = nullptr);
    ~PlayerModel() override;

    // The target's identity as the model uses it (now playing, resolution).
    static QString identity(const PlaybackTarget& target);
    // The own engine plays debrid sources ("rd:", "tb:"), Matroska and WebM containers and
    // transport streams.
    static bool useBrisen(const HlsStreamSource& source);
    // The adapter's error text as the user sees it.
    static QString friendlyError(const QString& message);

    // --- state
    const PlaybackTarget& target() const { return *m_target; }
    QString targetId() const;
    bool isLiveChannel() const;
    PlaybackEngine* engine() const { return m_engine.get(); }
    bool engineIsBrisen() const { return m_engineIsBrisen; }
    const std::vector<HlsStreamSource>& sources() const { return m_sources; }
    int activeIndex() const { return m_activeIndex; }
    std::optional<HlsStreamSource> activeSource() const;
    bool started() const { return m_started; }
    PlaybackStatus status() const { return m_status; }
    double position() const { return m_position; }
    double duration() const { return m_duration; }
    double bufferedFraction() const { return m_bufferedFraction; }
    const std::optional<QString>& errorText() const { return m_errorText; }
    bool everPlayed() const { return m_everPlayed; }
    const std::vector<AudioTrackOption>& audioOptions() const { return m_audioOptions; }
    const QList<SubtitleCandidate>& subCandidates() const { return m_subCandidates; }
    const std::optional<ResolvedSubtitle>& resolvedSub() const { return m_resolvedSub; }
    const std::optional<QString>& activeSubId() const { return m_activeSubId; }
    bool subsOff() const { return m_subsOff; }
    QString activeSubLang() const { return m_activeSubLang; }
    const std::optional<QString>& subMessage() const { return m_subMessage; }
    std::int64_t subtitleOffsetMs() const { return m_subtitleOffsetMs; }
    void setSubtitleOffsetMs(qint64 value);
    const std::optional<StreamRequest>& currentRequest() const { return m_currentRequest; }
    const std::optional<UpNextTarget>& nextEpisode() const { return m_nextEpisode; }
    bool upNextActive() const { return m_upNextActive; }
    int upNextCountdown() const { return m_upNextCountdown; }
    double volume() const { return m_volume; }
    bool muted() const { return m_muted; }
    void setMuted(bool muted);
    int liveRetries() const { return m_liveRetries; }
    bool tornDown() const { return m_tornDown; }
    bool pipActive() const;
    QQmlComponent* pipWindow() const { return m_pipWindow; }
    void setPipWindow(QQmlComponent* window);
    NowPlayingManager& nowPlaying() const { return *m_nowPlaying; }

    // --- derived texts
    std::optional<QString> displayTitle() const;
    std::optional<QString> displaySubtitle() const;
    std::optional<QString> backdrop() const;
    bool showLoader() const;
    // The adapter's speed, or the preferred one while there is no adapter.
    double currentSpeed() const;
    // Trakt's percentage: position / duration x 100 within 0...100, 0 without a duration.
    double scrobblePct() const;

    // --- entry and sources
    Q_INVOKABLE void start();
    Q_INVOKABLE void playSource(int index, qint64 resumeAt = 0);
    Q_INVOKABLE void tryNextSource();
    Q_INVOKABLE void zap(int delta);
    // --- transport
    Q_INVOKABLE void togglePlayPause();
    Q_INVOKABLE void seekBy(double seconds);
    // A media time in seconds (now playing's set position), clamped by the adapter.
    Q_INVOKABLE void seekTo(double seconds);
    Q_INVOKABLE void seekToFraction(double fraction);
    Q_INVOKABLE void toggleAspect();
    Q_INVOKABLE void setVolume(double value);
    Q_INVOKABLE void applyVolume();
    Q_INVOKABLE void setPlaybackSpeed(double speed);
    Q_INVOKABLE void selectAudio(int id);
    // --- up next, picture in picture
    Q_INVOKABLE void cancelUpNext();
    Q_INVOKABLE void advanceToNextEpisode();
    Q_INVOKABLE void togglePiP();
    // --- progress: the screen calls saveProgress(true, false) when the application quits
    Q_INVOKABLE void saveProgress(bool force, bool completed);
    // --- subtitles
    Q_INVOKABLE void selectSubtitleLanguage(const QString& lang);
    // A candidate of subCandidates, by its id; an unknown id does nothing.
    Q_INVOKABLE void selectSubtitle(const QString& candidateId);
    void selectSubtitle(const SubtitleCandidate& candidate);
    // An embedded track of the own engine, by its id (EmbeddedSubtitleOption::id).
    Q_INVOKABLE void selectEmbeddedSubtitle(int optionId);
    Q_INVOKABLE void turnOffSubs();
    Q_INVOKABLE void pushPiPSubtitle();
    // --- the end
    Q_INVOKABLE void teardown();

Q_SIGNALS:
    void appChanged();
    void targetChanged();
    void engineChanged();
    void sourcesChanged();
    void activeIndexChanged();
    void startedChanged();
    void statusChanged();
    void positionChanged();
    void durationChanged();
    void bufferedFractionChanged();
    void errorTextChanged();
    void everPlayedChanged();
    void audioOptionsChanged();
    void subCandidatesChanged();
    void resolvedSubChanged();
    void activeSubIdChanged();
    void subsOffChanged();
    void activeSubLangChanged();
    void subMessageChanged();
    void subtitleOffsetMsChanged();
    void nextEpisodeChanged();
    void upNextActiveChanged();
    void upNextCountdownChanged();
    void volumeChanged();
    void mutedChanged();
    void displayChanged();
    void showLoaderChanged();
    void currentSpeedChanged();
    void pipActiveChanged();
    void pipWindowChanged();
    void tornDownChanged();

private:
    friend struct PlayerModelSubtitleSteps;

    // QML glue
    VezlApp* app() const { return m_app; }
    void setApp(VezlApp* app);
    QObject* engineObject() const { return m_engine.get(); }
    QObject* playerViewObject() const;
    ListModelBase* sourceRows() const { return m_sourceRows; }
    QString statusText() const { return toRaw(m_status); }
    QString errorTextOrEmpty() const { return m_errorText.value_or(QString()); }
    bool hasError() const { return m_errorText.has_value(); }
    ListModelBase* audioOptionRows() const { return m_audioOptionRows; }
    ListModelBase* subCandidateRows() const { return m_subCandidateRows; }
    bool hasResolvedSub() const { return m_resolvedSub.has_value(); }
    QString resolvedSubSource() const { return m_resolvedSub ? m_resolvedSub->source : QString(); }
    QString resolvedSubLanguage() const { return m_resolvedSub ? m_resolvedSub->language : QString(); }
    QString activeSubIdOrEmpty() const { return m_activeSubId.value_or(QString()); }
    QString subMessageOrEmpty() const { return m_subMessage.value_or(QString()); }
    UpNextTarget nextEpisodeOrNone() const { return m_nextEpisode.value_or(UpNextTarget{}); }
    bool hasNextEpisode() const { return m_nextEpisode.has_value(); }
    QString displayTitleOrEmpty() const { return displayTitle().value_or(QString()); }
    QString displaySubtitleOrEmpty() const { return displaySubtitle().value_or(QString()); }
    QString backdropOrEmpty() const { return backdrop().value_or(QString()); }

    void initialise(PlaybackTarget target, AppEnvironment& env, Services services);
    plat::Scheduler& scheduler() const { return *m_services.scheduler; }
    const plat::Clock& clock() const { return m_services.scheduler->clock(); }
    PiPController& pip() const { return *m_services.pip; }
    SubtitleResolver* subtitleResolver() const { return m_services.subtitleResolver; }
    TraktScrobbler& scrobbler() const;

    // Setters that notify only on change (and refresh the loader flag).
    void setSources(std::vector<HlsStreamSource> sources);
    void setActiveIndex(int index);
    void setStarted(bool started);
    void setStatus(PlaybackStatus status);
    void setPosition(double position);
    void setDuration(double duration);
    void setBufferedFraction(double fraction);
    void setErrorText(std::optional<QString> text);
    void setEverPlayed(bool everPlayed);
    void setAudioOptionsCopy(std::vector<AudioTrackOption> options);
    void setSubCandidates(QList<SubtitleCandidate> candidates);
    void setResolvedSub(std::optional<ResolvedSubtitle> resolved);
    void setActiveSubId(std::optional<QString> id);
    void setSubsOff(bool off);
    void setActiveSubLang(const QString& lang);
    void setSubMessage(std::optional<QString> message);
    void setNextEpisode(std::optional<UpNextTarget> next);
    void setUpNextActive(bool active);
    void setUpNextCountdown(int countdown);
    void setVolumeValue(double volume);
    void refreshLoader();

    // Steps (PlayerModel+Sources.cpp, +Callbacks.cpp, +UpNext.cpp, +Subtitles.cpp)
    void restart(PlaybackTarget target);
    void startResolution(const PlayRoute& route);
    void startDubbedResolution(const DubbedPlayRoute& route);
    void handleResolveResult(const HlsStreamResolveResult& result, std::int64_t resumeAt);
    void finishResolution();
    std::optional<HlsStreamSource> playingSourceIn(const std::vector<HlsStreamSource>& sources) const;
    bool ensureEngine(bool brisen);
    PlaybackEngine::LoadRequest loadRequestFor(const HlsStreamSource& source, std::int64_t resumeAt) const;
    void wireCallbacks(PlaybackEngine& engine);
    void handleSnapshot(const PlaybackSnapshot& snapshot);
    void handleProgress(double positionSec, double durationSec);
    void handleError(const QString& message);
    // Shows why the item does not play and stops it; the stopped adapter's reports no longer
    // reach the model.
    void showError(const QString& text);
    void handleEnded();
    void watchForStall(const HlsStreamSource& source);
    void giveUp(StallWatch::Verdict verdict);
    void startAdjacentEpisodeSearch();
    void startUpNext();
    void activateNowPlayingIfNeeded(const HlsStreamSource& source);
    void triggerSubtitleDiscoveryIfNeeded(const HlsStreamSource& source);
    void clearEmbeddedTrack();
    void clearSubMessageSoon();
    std::optional<SubtitleCandidate> sourceSubtitleCandidate() const;

    QPointer<VezlApp> m_app;
    AppEnvironment* m_env = nullptr;
    Services m_services;
    std::unique_ptr<NowPlayingManager> m_nowPlaying;
    std::optional<PlaybackTarget> m_target;
    // Shared: an own-engine load in flight keeps its adapter until the engine's load returns.
    std::shared_ptr<PlaybackEngine> m_engine;
    bool m_engineIsBrisen = false;
    std::vector<HlsStreamSource> m_sources;
    RowListModel<HlsStreamSource>* m_sourceRows;
    int m_activeIndex = 0;
    bool m_started = false;
    PlaybackStatus m_status = PlaybackStatus::loading;
    double m_position = 0;
    double m_duration = 0;
    double m_bufferedFraction = 0;
    std::optional<QString> m_errorText;
    bool m_everPlayed = false;
    std::vector<AudioTrackOption> m_audioOptions;
    RowListModel<AudioTrackOption>* m_audioOptionRows;
    QList<SubtitleCandidate> m_subCandidates;
    RowListModel<SubtitleCandidate>* m_subCandidateRows;
    std::optional<ResolvedSubtitle> m_resolvedSub;
    std::optional<QString> m_activeSubId;
    bool m_subsOff = false;
    QString m_activeSubLang = QStringLiteral("ar");
    std::optional<QString> m_subMessage;
    std::int64_t m_subtitleOffsetMs = 0;
    std::optional<StreamRequest> m_currentRequest;
    plat::TaskHandle m_subsTask;
    std::optional<QString> m_subbedUrlKey;
    std::optional<UpNextTarget> m_nextEpisode;
    bool m_upNextActive = false;
    int m_upNextCountdown = 0;
    plat::TaskHandle m_upNextTask;
    // The episode whose card the user closed: the card is not offered again for it.
    std::optional<QString> m_upNextDismissedFor;
    double m_volume = 1.0;
    bool m_muted = false;
    std::optional<QString> m_nowPlayingKey;
    std::vector<plat::TaskHandle> m_tasks;
    plat::TaskHandle m_resolutionTimeout;
    std::unique_ptr<StallWatch> m_stallWatch;
    // The source a silent-source verdict is about, and whether it is a live channel's first start.
    QString m_stallWatchUrl;
    bool m_stallWatchLive = false;
    int m_liveRetries = 0;
    std::optional<plat::Clock::TimePoint> m_lastSaveAt; // none: the distant past
    bool m_tornDown = false;
    bool m_showLoader = true;
    QMetaObject::Connection m_pipConnection;
    QPointer<QQmlComponent> m_pipWindow;
};

} // namespace vezl
