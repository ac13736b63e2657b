#include "app/Player/BrisenPlayerEngine.h"

#include "app/Player/PlayerLog.h"
#include "engine/Facade/BrisenEngine.h"
#include "engine/View/BrisenPlayerView.h"
#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/Sleep.h"
#include "platform/Dispatch/Spawn.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace vezl {

std::shared_ptr<BrisenPlayerEngine> BrisenPlayerEngine::create() { return create(Environment{}); }

std::shared_ptr<BrisenPlayerEngine> BrisenPlayerEngine::create(Environment environment)
{
    std::unique_ptr<brisen::PlaybackFacade> engine;
    try {
        engine = std::make_unique<brisen::BrisenEngine>();
    } catch (const std::exception& e) {
        qCWarning(lcPlayer) << "own engine: the engine could not be built:" << e.what();
        return nullptr;
    }
    return std::make_shared<BrisenPlayerEngine>(std::move(engine), std::move(environment));
}

BrisenPlayerEngine::BrisenPlayerEngine(std::unique_ptr<brisen::PlaybackFacade> engine, Environment environment)
    : m_engine(std::move(engine))
    , m_env(std::move(environment))
    , m_view(std::make_unique<brisen::BrisenPlayerView>())
    , m_embeddedSubtitleRows(new RowListModel<EmbeddedTrackRow>(
          {
              {"trackId", [](const EmbeddedTrackRow& t) { return QVariant(t.id); }},
              {"label", [](const EmbeddedTrackRow& t) { return QVariant(t.label); }},
              {"languageCode", [](const EmbeddedTrackRow& t) { return QVariant(t.languageCode); }},
              {"isBitmap", [](const EmbeddedTrackRow& t) { return QVariant(t.isBitmap); }},
              {"isForced", [](const EmbeddedTrackRow& t) { return QVariant(t.isForced); }},
              {"isSdh", [](const EmbeddedTrackRow& t) { return QVariant(t.isSdh); }},
              {"isSelected", [](const EmbeddedTrackRow& t) { return QVariant(t.isSelected); }},
          },
          [](const EmbeddedTrackRow& t) { return QString::number(t.id); }, this))
{
    if (!m_env.scheduler) m_env.scheduler = &plat::Scheduler::system();
    m_engine->bind(m_view.get());
    m_positionThrottle = std::make_unique<LatestThrottle<double>>(
        *m_env.scheduler, m_env.timings.positionInterval, [this](const double& value) {
            m_snapshot.positionSec = value;
            if (onProgress) onProgress(value, m_engine->duration().value());
            sendSnapshot();
        });
    m_bufferedThrottle = std::make_unique<LatestThrottle<double>>(
        *m_env.scheduler, m_env.timings.bufferedInterval, [this](const double& value) { handleBuffered(value); });
    subscribeToEngine();
}

BrisenPlayerEngine::~BrisenPlayerEngine()
{
    m_cancellables.clear();
}

void BrisenPlayerEngine::subscribeToEngine()
{
    // The subscriptions live in this adapter's bag and end with it, so they may use `this`.
    brisen::PlaybackFacade& e = *m_engine;
    m_cancellables.insert(e.playbackPhase().sink([this](const brisen::PlaybackPhase& p) { handlePhase(p); }));
    m_cancellables.insert(e.duration().sink([this](const double& d) {
        m_snapshot.durationSec = d;
        sendSnapshot();
    }));
    m_cancellables.insert(e.clock().currentTime.sink([this](const double&) { updateSubtitleClock(); }));
    m_cancellables.insert(e.clock().currentTime.sink([this](const double& t) {
        if (!m_loadStarting) m_positionThrottle->push(t);
    }));
    m_cancellables.insert(e.clock().bufferedPosition.sink([this](const double& b) {
        if (!m_loadStarting) m_bufferedThrottle->push(b);
    }));
    m_cancellables.insert(e.isSeeking().sink([this](const bool&) { updateSubtitleClock(); }));
    m_cancellables.insert(e.seekTarget().sink([this](const std::optional<double>&) { updateSubtitleClock(); }));
    m_cancellables.insert(e.audioTracks().sink([this](const std::vector<brisen::TrackInfo>&) {
        rebuildAudioOptions();
        rescueUndecodableAudioIfNeeded();
    }));
    m_cancellables.insert(e.activeAudioTrackIndex().sink([this](const std::optional<int>&) { rebuildAudioOptions(); }));
    m_cancellables.insert(
        e.videoFormat().sink([this](const brisen::VideoFormat& f) { setLabel(m_videoFormatLabel, formatLabel(f)); }));
    m_cancellables.insert(e.sourceVideoFormat().sink(
        [this](const brisen::VideoFormat& f) { setLabel(m_sourceVideoFormatLabel, formatLabel(f)); }));
    m_cancellables.insert(e.activeVideoDecoder().sink([this](const std::optional<std::string>& label) {
        setOptionalLabel(m_videoDecoderLabel, label ? std::optional(QString::fromStdString(*label)) : std::nullopt);
    }));
    m_cancellables.insert(e.activeAudioDecoder().sink([this](const std::optional<std::string>& label) {
        setOptionalLabel(m_audioDecoderLabel, label ? std::optional(QString::fromStdString(*label)) : std::nullopt);
    }));
    m_cancellables.insert(e.playbackBackend().sink(
        [this](const brisen::PlaybackBackend& b) { setOptionalLabel(m_playbackBackendLabel, backendLabel(b)); }));
    m_cancellables.insert(
        e.subtitleTracks().sink([this](const std::vector<brisen::TrackInfo>&) { rebuildEmbeddedSubtitleOptions(); }));
    m_cancellables.insert(e.activeSubtitleTrackIndex().sink([this](const std::optional<int>& id) {
        if (id != m_activeEmbeddedSubtitleId) {
            m_activeEmbeddedSubtitleId = id;
            Q_EMIT activeEmbeddedSubtitleIdChanged();
        }
        rebuildEmbeddedSubtitleOptions();
    }));
    m_cancellables.insert(e.isLoadingSubtitles().sink([this](const bool& loading) {
        if (loading == m_embeddedSubtitlesLoading) return;
        m_embeddedSubtitlesLoading = loading;
        Q_EMIT embeddedSubtitlesLoadingChanged();
    }));
    m_cancellables.insert(
        e.subtitleCues().sink([this](const std::vector<brisen::SubtitleCue>& cues) { convertCues(cues); }));
}

// ----------------------------------------------------------------------------- phases

namespace {

PlaybackStatus phaseStatus(const brisen::PlaybackPhase& phase)
{
    using Kind = brisen::PlaybackPhase::Kind;
    switch (phase.kind()) {
    case Kind::idle:
    case Kind::loading: return PlaybackStatus::loading;
    case Kind::playing: return PlaybackStatus::playing;
    case Kind::paused: return PlaybackStatus::paused;
    case Kind::seeking:
    case Kind::rebuffering:
    case Kind::stalled: return PlaybackStatus::buffering;
    case Kind::ended: return PlaybackStatus::ended;
    case Kind::error: return PlaybackStatus::error;
    }
    return PlaybackStatus::loading;
}

} // namespace

void BrisenPlayerEngine::handlePhase(const brisen::PlaybackPhase& phase)
{
    using Kind = brisen::PlaybackPhase::Kind;
    setNetworkStalled(phase.kind() == Kind::stalled);
    m_snapshot.status = phaseStatus(phase);
    m_snapshot.stalled = phase.kind() == Kind::stalled || phase.kind() == Kind::rebuffering;
    if (phase.kind() == Kind::ended && !m_reportedEnded) {
        m_reportedEnded = true;
        if (onEnded) onEnded();
    } else if (phase.kind() == Kind::error && !m_reportedError) {
        m_reportedError = true;
        if (onError) onError(QString::fromStdString(phase.errorMessage()));
    }
    sendSnapshot();
}

void BrisenPlayerEngine::handleBuffered(double buffered)
{
    const double d = m_engine->duration().value();
    if (!(d > 0)) return;
    const double ratio = std::min(buffered, d) / d * 100;
    m_snapshot.bufferedPercent = std::isfinite(ratio) ? int(std::lround(std::clamp(ratio, 0.0, 100.0))) : 0;
    sendSnapshot();
}

void BrisenPlayerEngine::sendSnapshot()
{
    if (onSnapshot) onSnapshot(m_snapshot);
}

void BrisenPlayerEngine::setLabel(QString& field, const QString& value)
{
    if (field == value) return;
    field = value;
    Q_EMIT labelsChanged();
}

void BrisenPlayerEngine::setOptionalLabel(std::optional<QString>& field, const std::optional<QString>& value)
{
    if (field == value) return;
    field = value;
    Q_EMIT labelsChanged();
}

void BrisenPlayerEngine::setNetworkStalled(bool stalled)
{
    if (stalled == m_networkStalled) return;
    m_networkStalled = stalled;
    Q_EMIT networkStalledChanged();
}

QString BrisenPlayerEngine::formatLabel(brisen::VideoFormat format)
{
    switch (format) {
    case brisen::VideoFormat::sdr: return QStringLiteral("SDR");
    case brisen::VideoFormat::hdr10: return QStringLiteral("HDR10");
    case brisen::VideoFormat::hdr10Plus: return QStringLiteral("HDR10+");
    case brisen::VideoFormat::dolbyVision: return QStringLiteral("Dolby Vision");
    case brisen::VideoFormat::hlg: return QStringLiteral("HLG");
    }
    return QStringLiteral("SDR");
}

std::optional<QString> BrisenPlayerEngine::backendLabel(brisen::PlaybackBackend backend)
{
    if (backend == brisen::PlaybackBackend::none) return std::nullopt;
    return QString::fromStdString(brisen::toRaw(backend));
}

// ----------------------------------------------------------------------------- load and transport

void BrisenPlayerEngine::load(const LoadRequest& request)
{
    storeAspectMode(request.aspectMode);
    storePlaybackSpeed(request.playbackSpeed);
    storeMaxVideoHeight(request.maxVideoHeight);
    m_preferredAudioLang = request.preferredAudioLang;
    m_didRescueAudio = m_reportedError = m_reportedEnded = false;
    setAudioOptions({});
    if (!m_embeddedTextCues.isEmpty()) {
        m_embeddedTextCues.clear();
        Q_EMIT embeddedTextCuesChanged();
    }
    if (!m_embeddedBitmapCues.empty()) {
        m_embeddedBitmapCues.clear();
        Q_EMIT embeddedBitmapCuesChanged();
    }
    m_snapshot = PlaybackSnapshot{};
    // The engine starts this load on a later turn: until then its clock is the item before's, and
    // told after the load it would pass for this one's (its end for the new item's progress).
    m_positionThrottle->drop();
    m_bufferedThrottle->drop();
    m_loadStarting = true;
    setAspectMode(request.aspectMode);
    brisen::LoadOptions options;
    if (request.httpUserAgent && !request.httpUserAgent->isEmpty())
        options.httpHeaders["User-Agent"] = request.httpUserAgent->toStdString();
    if (request.httpReferer && !request.httpReferer->isEmpty())
        options.httpHeaders["Referer"] = request.httpReferer->toStdString();
    options.matchContentEnabled = true;
    options.audioBridgeMode = brisen::AudioBridgeMode::surroundCompat;
    options.probesize = kProbeSize;
    options.maxAnalyzeDuration = kMaxAnalyzeDuration;
    for (const QString& lang : audioLanguagePrefs(request.preferredAudioLang))
        options.preferredAudioLanguages.push_back(lang.toStdString());
    sendSnapshot();

    QPointer<BrisenPlayerEngine> self(this);
    std::weak_ptr<BrisenPlayerEngine> weak = weak_from_this();
    const std::string url = request.url.isLocalFile() ? request.url.toLocalFile().toStdString()
                                                      : request.url.toString(QUrl::FullyEncoded).toStdString();
    const std::optional<double> start = request.startAtSec > 0 ? std::optional(request.startAtSec) : std::nullopt;
    plat::spawn([self, weak, url, start, options]() -> QCoro::Task<> {
        if (!self) co_return;
        self->m_loadStarting = false; // the engine's load resets its clock before it first waits
        // Held until the engine's load returns, so its outcome reaches an adapter that exists.
        const auto strong = weak.lock();
        brisen::PlaybackFacade* engine = self->m_engine.get();
        try {
            co_await engine->load(url, start, options);
        } catch (const plat::CancellationError&) {
            // A newer load or teardown() superseded this one; nothing failed for what plays now.
            co_return;
        } catch (const std::exception& e) {
            if (self && self->onError) self->onError(QString::fromUtf8(e.what()));
            co_return;
        }
        if (!self) co_return;
        const float speed = self->playbackSpeed();
        if (speed > 0 && speed != 1.0f) engine->setRate(speed);
        engine->play();
    });
}

void BrisenPlayerEngine::teardown()
{
    m_engine->stop();
}

void BrisenPlayerEngine::togglePlayPause() { m_engine->togglePlayPause(); }

// Targets are resolved by the engine (its seek window, and where quick steps add up from), as
// for every player of the program.
void BrisenPlayerEngine::seekBy(double seconds)
{
    runSeek([seconds](brisen::PlaybackFacade& engine) { return engine.seekBy(seconds); });
}

void BrisenPlayerEngine::seekTo(double seconds)
{
    if (!(m_engine->duration().value() > 0)) return;
    runSeek([seconds](brisen::PlaybackFacade& engine) { return engine.seek(seconds); });
}

void BrisenPlayerEngine::seekToFraction(double fraction)
{
    runSeek([fraction](brisen::PlaybackFacade& engine) { return engine.seekToFraction(fraction); });
}

void BrisenPlayerEngine::runSeek(std::function<QCoro::Task<void>(brisen::PlaybackFacade&)> seek)
{
    // The seek holds the adapter until it returns.
    auto strong = weak_from_this().lock();
    QPointer<BrisenPlayerEngine> self(this);
    plat::spawn([strong, self, seek = std::move(seek)]() -> QCoro::Task<> {
        if (!self) co_return;
        co_await seek(*self->m_engine);
    });
}

void BrisenPlayerEngine::setAspectMode(AspectMode mode)
{
    storeAspectMode(mode);
    m_engine->setVideoGravity(mode == AspectMode::zoom ? plat::VideoSurface::Gravity::resizeAspectFill
                                                       : plat::VideoSurface::Gravity::resizeAspect);
}

void BrisenPlayerEngine::setPlaybackSpeed(float speed)
{
    storePlaybackSpeed(speed);
    m_engine->setRate(speed);
}

void BrisenPlayerEngine::setVolume(float volume) { m_engine->setVolume(volume); }

} // namespace vezl
