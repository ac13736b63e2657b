#include "app/Player/SystemPlayerEngine.h"

#include "app/Player/LanguageNames.h"
#include "app/Player/PlayerLog.h"
#include "engine/View/BrisenPlayerView.h"
#include "platform/Dispatch/DispatchQueue.h"
#include "platform/Media/PlayerItem.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vezl {

const QString SystemPlayerEngine::kItemFailed = QStringLiteral("تعذّر تشغيل هذا المصدر.");

namespace {

// Scheme, host and last path component: a stream address may carry credentials or tokens in
// its user info, path or query, and none of that goes into the log.
QString loggableUrl(const QUrl& url)
{
    return url.scheme() + QStringLiteral("://") + url.host() + QStringLiteral("/…/") + QFileInfo(url.path()).fileName();
}

} // namespace

SystemPlayerEngine::SystemPlayerEngine()
    : SystemPlayerEngine(Environment{})
{
}

SystemPlayerEngine::SystemPlayerEngine(Environment environment)
    : m_env(std::move(environment))
    , m_view(std::make_unique<brisen::BrisenPlayerView>())
{
    if (!m_env.scheduler) m_env.scheduler = &plat::Scheduler::system();
    if (m_env.backend && m_env.backendOptions)
        m_player = std::make_unique<plat::SystemPlayer>(std::move(m_env.backend), *m_env.backendOptions);
    else if (m_env.backend)
        m_player = std::make_unique<plat::SystemPlayer>(std::move(m_env.backend));
    else {
        plat::SystemPlayer::Options options;
        options.audioOutput = m_env.audioOutput;
        m_player = std::make_unique<plat::SystemPlayer>(options);
    }
    m_player->setVideoSurface(&m_surface);
    m_surface.setGravity(plat::VideoSurface::Gravity::resizeAspect);
    m_view->setHostedLayer(&m_surface);
}

SystemPlayerEngine::~SystemPlayerEngine()
{
    m_ticker.stop();
    QObject::disconnect(m_endConnection);
    QObject::disconnect(m_tracksConnection);
    m_view->setHostedLayer(nullptr);
    m_player->replaceCurrentItem(nullptr);
}

std::shared_ptr<plat::PlayerItem> SystemPlayerEngine::makeItem() const
{
    return std::make_shared<plat::PlayerItem>(m_currentUrl->toString(QUrl::FullyEncoded).toStdString(),
                                              m_currentHeaders);
}

void SystemPlayerEngine::load(const LoadRequest& request)
{
    m_tornDown = false;
    storeAspectMode(request.aspectMode);
    storePlaybackSpeed(request.playbackSpeed);
    storeMaxVideoHeight(request.maxVideoHeight);
    m_preferredAudioLang = request.preferredAudioLang;
    m_reportedError = m_reportedEnded = m_didAutoPickAudio = m_didUserPickAudio = false;
    setAudioOptions({});
    m_audioGroup.reset();
    m_stallTicks = m_ladderStage = m_interventions = 0;
    m_escalatedStall = false;
    m_playingSince.reset();
    m_lastBufferedMs = 0;
    m_sawReady = false;
    setAspectMode(request.aspectMode);
    m_currentHeaders.clear();
    if (request.httpUserAgent && !request.httpUserAgent->isEmpty())
        m_currentHeaders.emplace_back("User-Agent", request.httpUserAgent->toStdString());
    if (request.httpReferer && !request.httpReferer->isEmpty())
        m_currentHeaders.emplace_back("Referer", request.httpReferer->toStdString());
    m_currentUrl = request.url;
    auto item = makeItem();
    qCInfo(lcPlayer).noquote() << "system player: load" << loggableUrl(request.url)
                               << QStringLiteral("start=%1s").arg(qint64(request.startAtSec));
    if (onSnapshot) onSnapshot(PlaybackSnapshot{});
    installItem(item);
    if (request.startAtSec > 0) m_player->seek(request.startAtSec, plat::SeekTolerance::keyframe);
    // play() starts at rate 1; the requested speed is set after it so that it holds.
    m_player->play();
    m_player->setRate(startRate());
    startTicker();
}

void SystemPlayerEngine::installItem(const std::shared_ptr<plat::PlayerItem>& item)
{
    QObject::disconnect(m_endConnection);
    QObject::disconnect(m_tracksConnection);
    QPointer<SystemPlayerEngine> self(this);
    m_endConnection = connect(item.get(), &plat::PlayerItem::didPlayToEndTime, this, [self] {
        plat::DispatchQueue::main().async([self] {
            if (!self || self->m_reportedEnded || self->m_tornDown) return;
            self->m_reportedEnded = true;
            if (self->onEnded) self->onEnded();
        });
    });
    plat::PlayerItem* raw = item.get();
    m_tracksConnection = connect(raw, &plat::PlayerItem::tracksChanged, this, [this, raw] { tracksChanged(raw); });
    m_player->replaceCurrentItem(item);
}

void SystemPlayerEngine::teardown()
{
    m_tornDown = true;
    m_ticker.stop();
    QObject::disconnect(m_endConnection);
    QObject::disconnect(m_tracksConnection);
    m_player->pause();
    m_player->replaceCurrentItem(nullptr);
    m_audioGroup.reset();
    setAudioOptions({});
}

void SystemPlayerEngine::togglePlayPause()
{
    if (m_player->timeControlStatus() == plat::TimeControlStatus::paused)
        m_player->play();
    else
        m_player->pause();
}

// Targets go through the seek window every player of the program uses, and are landed on
// exactly: the player reads the target still on its way as its time, and once there it stands
// on it, so quick steps add up from the targets (a keyframe nearby would move each step's start
// by up to half a keyframe interval, and a held key far off its sum).
void SystemPlayerEngine::seekBy(double seconds)
{
    if (!m_player->currentItem()) return;
    m_player->seek(seekWindow().stepFrom(m_player->currentTime(), seconds), plat::SeekTolerance::exact);
}

void SystemPlayerEngine::seekTo(double seconds)
{
    const auto window = seekWindow();
    if (!m_player->currentItem() || !std::isfinite(window.end)) return;
    m_player->seek(window.clamp(seconds), plat::SeekTolerance::exact);
}

void SystemPlayerEngine::seekToFraction(double fraction)
{
    if (!m_player->currentItem()) return;
    if (const auto target = seekWindow().atFraction(fraction)) m_player->seek(*target, plat::SeekTolerance::exact);
}

plat::SeekWindow SystemPlayerEngine::seekWindow() const
{
    const auto item = m_player->currentItem();
    return plat::SeekWindow::ofDuration(item ? item->duration() : 0);
}

void SystemPlayerEngine::setAspectMode(AspectMode mode)
{
    storeAspectMode(mode);
    m_surface.setGravity(mode == AspectMode::zoom ? plat::VideoSurface::Gravity::resizeAspectFill
                                                  : plat::VideoSurface::Gravity::resizeAspect);
}

void SystemPlayerEngine::setPlaybackSpeed(float speed)
{
    storePlaybackSpeed(speed);
    m_player->setRate(speed);
}

void SystemPlayerEngine::setVolume(float volume) { m_player->setVolume(volume); }

// ----------------------------------------------------------------------------- the tick

void SystemPlayerEngine::startTicker()
{
    QPointer<SystemPlayerEngine> self(this);
    m_ticker.start(*m_env.scheduler, m_env.timings.tick, [self] {
        if (self) self->tick();
    });
}

std::int64_t SystemPlayerEngine::bufferedPositionMs(const std::vector<plat::TimeRange>& loaded, double current)
{
    for (const auto& range : loaded) {
        if (range.end() < current) continue; // wholly behind the playhead
        const double end = range.end();
        if (!std::isfinite(end)) return 0;
        return std::int64_t(end * 1000);
    }
    return 0;
}

void SystemPlayerEngine::tick()
{
    const auto item = m_player->currentItem();
    if (!item) return;
    const double now = m_player->currentTime();
    const double position = std::isfinite(now) ? now : 0;
    const double duration = item->duration();
    const double durationSec = std::isfinite(duration) ? duration : 0;
    if (onProgress) onProgress(position, durationSec);
    setSubtitlePositionMs(std::int64_t(position * 1000));
    const QVideoFrame frame = m_surface.currentFrame();
    if (frame.isValid() && frame.height() > 1) setCurrentVideoHeight(frame.height());
    int percent = 0;
    if (duration > 0) {
        const double buffered = double(bufferedPositionMs(m_player->loadedRanges(), position)) / 1000.0;
        percent = int(std::lround(std::min(duration, std::max(buffered, position)) / duration * 100));
    }
    const PlaybackStatus status = statusFor(*item);
    const bool recover = judgeStall(position);
    PlaybackSnapshot snapshot{position, durationSec, percent, status, std::nullopt};
    snapshot.recoveryExhausted = m_escalatedStall;
    if (onSnapshot) onSnapshot(snapshot);
    if (m_interventions == 0 && m_player->stoodSinceSeek()) {
        // A pipeline that settled a seek and never played from it takes seeks and does not play
        // them (its sound server's stream wedged by the flushes): the nudge and the skip, two
        // more such seeks, would only cost their waits, so the rebuild comes at once.
        m_stallTicks = 0;
        m_ladderStage = 2;
    } else if (!recover) {
        return;
    }
    m_interventions += 1;
    intervene();
    m_ladderStage = std::min(m_ladderStage + 1, 2);
}

PlaybackStatus SystemPlayerEngine::statusFor(const plat::PlayerItem& item)
{
    switch (item.status()) {
    case plat::PlayerItemStatus::unknown: return PlaybackStatus::loading;
    case plat::PlayerItemStatus::failed:
        if (!m_reportedError) {
            m_reportedError = true;
            const QString text = item.error() ? QString::fromStdString(item.error()->description) : kItemFailed;
            if (onError) onError(text.isEmpty() ? kItemFailed : text);
        }
        return PlaybackStatus::error;
    case plat::PlayerItemStatus::readyToPlay: break;
    }
    m_sawReady = true;
    switch (m_player->timeControlStatus()) {
    case plat::TimeControlStatus::playing: return PlaybackStatus::playing;
    case plat::TimeControlStatus::waitingToPlayAtSpecifiedRate: return PlaybackStatus::buffering;
    case plat::TimeControlStatus::paused: return PlaybackStatus::paused;
    }
    return PlaybackStatus::paused;
}

bool SystemPlayerEngine::judgeStall(double position)
{
    const std::int64_t buffered = bufferedPositionMs(m_player->loadedRanges(), position);
    const std::int64_t growth = buffered - m_lastBufferedMs;
    m_lastBufferedMs = buffered;
    const auto control = m_player->timeControlStatus();
    const bool stalled = control == plat::TimeControlStatus::waitingToPlayAtSpecifiedRate && m_sawReady &&
        growth >= 0 && growth <= m_env.timings.stalledGrowthMs;
    if (!stalled) {
        // Only playback that moves on ends the recovery: a pipeline whose audio output wedged
        // settles each nudge and reports playing while its position stands, and a ladder reset
        // by that report would nudge it for ever, never reaching the rebuild that frees it.
        const bool recovering = m_interventions > 0 || m_escalatedStall;
        if (control == plat::TimeControlStatus::playing && recovering) {
            if (!m_playingSince)
                m_playingSince = position;
            else if (position - *m_playingSince >= kRecoveredAfterSeconds) {
                m_ladderStage = m_interventions = 0;
                m_escalatedStall = false;
                m_playingSince.reset();
            }
        }
        // Nor does such a report restart the time to the next step: the wedged pipeline says it
        // plays now and then between its waits, each time too short for a step to fall due.
        // A pause, a buffer that fills, or playback that moved on do restart it.
        const bool standsPlaying = control == plat::TimeControlStatus::playing && m_interventions > 0;
        if (!standsPlaying) {
            m_stallTicks = 0;
            return false;
        }
    } else {
        m_playingSince.reset();
    }
    m_stallTicks += 1;
    const double tickSeconds = std::chrono::duration<double>(m_env.timings.tick).count();
    if (double(m_stallTicks) * tickSeconds < m_env.timings.stallSeconds) return false;
    m_stallTicks = 0;
    if (m_interventions < m_env.timings.maxInterventions) return true;
    m_escalatedStall = true;
    return false;
}

void SystemPlayerEngine::intervene()
{
    const double t = m_player->currentTime();
    qCInfo(lcPlayer) << "system player: stall recovery step" << m_ladderStage << "at" << t;
    switch (m_ladderStage) {
    case 0: m_player->seek(t, plat::SeekTolerance::keyframeAfter); break;
    case 1: m_player->seek(t + m_env.timings.skipSeconds, plat::SeekTolerance::keyframeAfter); break;
    default: rebuild(t); break;
    }
}

void SystemPlayerEngine::rebuild(double position)
{
    if (!m_currentUrl) return;
    m_audioGroup.reset();
    m_didAutoPickAudio = false;
    installItem(makeItem());
    // Exactly where it stood: the nearest keyframe may lie before it (1.6 s back on an MP4 whose
    // keyframes are far apart), and the steps pressed before the rebuild would be lost with it.
    if (std::isfinite(position) && position > 0) m_player->seek(position, plat::SeekTolerance::exact);
    m_player->setRate(startRate());
}

} // namespace vezl
