#include "platform/Media/SystemPlayer.h"

#include "platform/Log/UrlRedaction.h"
#include "platform/Media/GstPlayerBackend.h"
#include "platform/Media/MediaLog.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace plat {

namespace {

std::int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

SystemPlayer::SystemPlayer(QObject* parent)
    : SystemPlayer(Options{}, parent)
{
}

SystemPlayer::SystemPlayer(Options options, QObject* parent)
    : SystemPlayer(std::make_unique<GstPlayerBackend>(options.audioOutput == AudioOutput::null
                                                          ? GstPlayerBackend::AudioSinkChoice::null
                                                          : GstPlayerBackend::AudioSinkChoice::automatic,
                                                      GstPlayerBackend::Timings{options.unplayableDataMs, 250}),
                   options, parent)
{
}

SystemPlayer::SystemPlayer(std::unique_ptr<SystemPlayerBackend> backend, QObject* parent)
    : SystemPlayer(std::move(backend), Options{AudioOutput::automatic, 0, 0}, parent)
{
}

SystemPlayer::SystemPlayer(std::unique_ptr<SystemPlayerBackend> backend, Options options, QObject* parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_progressTimer(new QTimer(this))
    , m_frozenPositionMs(options.frozenPositionMs)
    , m_frozenAfterSeekMs(options.frozenAfterSeekMs > 0 ? std::min(options.frozenAfterSeekMs, options.frozenPositionMs)
                                                        : options.frozenPositionMs)
{
    m_backend->setEvents(this);
    // Six looks per allowance: a frozen position is told within a sixth of it.
    m_progressTimer->setInterval(std::max(10, std::min(m_frozenPositionMs, m_frozenAfterSeekMs) / 6));
    connect(m_progressTimer, &QTimer::timeout, this, &SystemPlayer::checkProgress);
}

SystemPlayer::~SystemPlayer()
{
    m_observers.clear();
    if (m_seek) {
        auto seek = std::move(*m_seek);
        m_seek.reset();
        if (seek.completion) seek.completion(false);
    }
    m_backend->setEvents(nullptr);
    m_backend->unload();
}

void SystemPlayer::setVideoSurface(VideoSurface* surface) { m_backend->setVideoSurface(surface); }

void SystemPlayer::replaceCurrentItem(std::shared_ptr<PlayerItem> item)
{
    if (item == m_item) return;
    if (m_seek) finishSeek(false);
    m_pipelineSeeking = false;
    m_lastFrozenAt.reset();
    m_unmovedSinceSeek = false;
    m_landedAt.reset();
    m_item = std::move(item);
    m_reloadingInPlace = false;
    m_reloadLanding = false;
    setItemState(m_item ? ItemState::prerolling : ItemState::empty);
    m_bufferPercent = 100;
    m_refillingAfterSeek = false;
    m_refillFell = false;
    m_lastPosition = 0;
    m_stalls = 0;
    m_backendPlaying = false;
    m_textChoice.reset();
    setReadyForDisplay(false);
    if (m_videoDecoder) {
        m_videoDecoder.reset();
        Q_EMIT videoDecoderChanged();
    }
    if (m_item) {
        loadCurrentItem();
    } else {
        m_backend->unload();
    }
    Q_EMIT currentItemChanged();
    recomputeTimeControl();
}

void SystemPlayer::loadCurrentItem(bool inPlace)
{
    m_backend->load({m_item->url(), m_item->headerFields(), m_item->preferredForwardBufferDuration(), inPlace});
    m_backend->setVolume(m_volume);
    m_backend->setMuted(m_muted);
}

void SystemPlayer::play() { setRate(1.0f); }

void SystemPlayer::pause() { setRateInternal(0); }

void SystemPlayer::setRate(float rate)
{
    if (!std::isfinite(rate) || rate < 0) return;
    setRateInternal(rate);
}

void SystemPlayer::setRateInternal(float rate)
{
    const bool changed = rate != m_rate;
    m_rate = rate;
    if (changed && rate == 0) {
        // A pause ends the stall: a position that stands after the next play is a new one, which
        // the layers above must hear of (they gave up on the old one when it paused).
        m_lastFrozenAt.reset();
        m_unmovedSinceSeek = false;
    }
    if (rate > 0 && m_itemState == ItemState::ended) {
        // Playing again after the end starts over, as a finished item does.
        seek(0, SeekTolerance::exact);
    }
    if (rate > 0 && std::abs(rate - m_appliedRate) > 1e-6) {
        m_appliedRate = rate;
        if (isPrerolled() && !m_seek) m_backend->setRate(rate);
    }
    if (changed) Q_EMIT rateChanged();
    recomputeTimeControl();
}

void SystemPlayer::setVolume(float volume)
{
    if (!std::isfinite(volume)) return;
    m_volume = std::clamp(volume, 0.0f, 1.0f);
    m_backend->setVolume(m_volume);
}

void SystemPlayer::setMuted(bool muted)
{
    m_muted = muted;
    m_backend->setMuted(muted);
}

double SystemPlayer::currentTime() const
{
    if (!m_item) return 0;
    if (m_seek) return m_seek->target;
    if (m_itemState == ItemState::ended && std::isfinite(m_item->duration())) return m_item->duration();
    if (auto p = m_backend->position()) return m_lastPosition = *p;
    return m_lastPosition;
}

void SystemPlayer::seek(double seconds, SeekTolerance tolerance, std::function<void(bool)> completion)
{
    if (!m_item || !std::isfinite(seconds)) {
        if (completion) completion(false);
        return;
    }
    // An earlier seek is overtaken: its caller hears at once that it did not finish.
    if (m_seek) finishSeek(false);
    m_earlyEndRecovered = false;
    if (isPrerolled() && isAtEnd(seconds)) {
        // Played to the end, as far as the item goes, without a seek for the pipeline: one to its
        // very end shows nothing new and plays nothing, or is refused (see seekableEndMargin()).
        if (m_itemState != ItemState::ended) endItem();
        if (completion) completion(true);
        return;
    }
    m_seek = PendingSeek{std::max(0.0, seconds), tolerance, std::move(completion), false};
    if (m_itemState == ItemState::ended) setItemState(ItemState::ready);
    // The item's first frame is not shown when the player is to stand elsewhere.
    if (!isPrerolled())
        m_backend->holdPrerollFrame(m_seek->target > 0);
    else if (!m_pipelineSeeking)
        issueSeek();
    // Otherwise the pipeline still moves to an earlier target: a flushing seek sent now would
    // flush it again halfway (per key press, while a key is held). This one waits, in place of
    // any that waited before it, and goes when the pipeline has settled.
    recomputeTimeControl();
}

void SystemPlayer::cancelPendingSeeks()
{
    m_backend->holdPrerollFrame(false);
    if (m_seek) finishSeek(false);
    recomputeTimeControl();
}

void SystemPlayer::issueSeek()
{
    m_seek->issued = true;
    m_pipelineSeeking = true;
    m_seek->issuedRate = m_appliedRate;
    m_refillingAfterSeek = false;
    m_refillFell = false;
    m_backend->holdPrerollFrame(false);
    m_backend->seek(m_seek->target, m_seek->tolerance, m_appliedRate);
}

// A seek that waited for the preroll (of the item, or of its reload in place) and reaches the end
// is the end, as one asked for once prerolled is: the pipeline is not sent to its very end.
void SystemPlayer::issueOrEndSeek()
{
    if (!isAtEnd(m_seek->target)) {
        issueSeek();
        return;
    }
    m_backend->holdPrerollFrame(false);
    m_reloadLanding = false;
    auto completion = std::move(m_seek->completion);
    m_seek.reset();
    endItem();
    if (completion) completion(true);
}

void SystemPlayer::finishSeek(bool finished)
{
    auto seek = std::move(*m_seek);
    m_seek.reset();
    m_lastPosition = seek.target;
    if (seek.completion) seek.completion(finished);
}

std::vector<TimeRange> SystemPlayer::seekableRanges() const
{
    return m_item ? m_backend->seekableRanges() : std::vector<TimeRange>{};
}

std::vector<TimeRange> SystemPlayer::loadedRanges() const
{
    return m_item ? m_backend->loadedRanges() : std::vector<TimeRange>{};
}

void SystemPlayer::selectMediaOption(MediaStreamInfo::Kind kind, const std::optional<std::string>& streamId)
{
    if (!m_item) return;
    std::vector<std::string> ids;
    bool found = !streamId;
    for (const auto& s : m_item->streams()) {
        if (s.kind == kind) {
            if (streamId && s.streamId == *streamId) {
                ids.push_back(s.streamId);
                found = true;
            }
        } else if (s.selected) {
            ids.push_back(s.streamId);
        }
    }
    if (!found) return;
    if (!streamId && kind == MediaStreamInfo::Kind::audio) return; // audio cannot be switched off
    if (kind == MediaStreamInfo::Kind::text) m_textChoice = streamId;
    m_backend->selectStreams(ids);
}

void SystemPlayer::setAppliesMediaSelectionCriteriaAutomatically(bool automatic)
{
    if (automatic == m_automaticCriteria) return;
    m_automaticCriteria = automatic;
    if (!automatic) holdTextChoice();
}

// Undoes the pipeline's own subtitle choice when it differs from the item's chosen one.
void SystemPlayer::holdTextChoice()
{
    if (!m_item || m_automaticCriteria) return;
    std::optional<std::string> shown;
    bool choiceListed = !m_textChoice;
    for (const auto& s : m_item->streams()) {
        if (s.kind != MediaStreamInfo::Kind::text) continue;
        if (s.selected) shown = s.streamId;
        if (m_textChoice && s.streamId == *m_textChoice) choiceListed = true;
    }
    if (shown == m_textChoice || !choiceListed) return;
    selectMediaOption(MediaStreamInfo::Kind::text, m_textChoice);
}

Subscription SystemPlayer::addPeriodicTimeObserver(double intervalSeconds, std::function<void(double)> callback)
{
    const int id = m_nextObserverId++;
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(std::max(1, int(std::lround(intervalSeconds * 1000))));
    QObject::connect(timer.get(), &QTimer::timeout, this, [this, callback = std::move(callback)] {
        if (m_item) callback(currentTime());
    });
    timer->start();
    m_observers.emplace(id, std::move(timer));
    QPointer<SystemPlayer> self(this);
    return Subscription([self, id] {
        if (self) self->m_observers.erase(id);
    });
}

void SystemPlayer::recomputeTimeControl()
{
    TimeControlStatus status;
    WaitingReason reason = WaitingReason::none;
    bool runs = false; // time may run: the pipeline is told to play, and its position is watched
    const bool bufferWaits = m_bufferPercent < 100 && !m_refillingAfterSeek;
    if (m_rate == 0) {
        status = TimeControlStatus::paused;
    } else if (m_itemState == ItemState::empty || m_itemState == ItemState::failed) {
        status = TimeControlStatus::waitingToPlayAtSpecifiedRate;
        reason = WaitingReason::noItemToPlay;
    } else if (m_itemState == ItemState::prerolling) {
        status = TimeControlStatus::waitingToPlayAtSpecifiedRate;
        reason = WaitingReason::evaluatingBufferingRate;
    } else if (m_seek || bufferWaits) {
        status = TimeControlStatus::waitingToPlayAtSpecifiedRate;
        reason = WaitingReason::toMinimizeStalls;
    } else if (m_positionFrozen) {
        status = TimeControlStatus::waitingToPlayAtSpecifiedRate;
        reason = WaitingReason::toMinimizeStalls;
        runs = true;
    } else {
        status = TimeControlStatus::playing;
        runs = true;
    }
    if (runs && m_frozenPositionMs > 0 && !m_progressTimer->isActive()) {
        m_progressPosition.reset();
        m_progressTimer->start();
    } else if (!runs) {
        resetProgressWatch();
    }

    // The pipeline runs only while time may run; during a seek it stays as it was, so the
    // seek settles in the state it started in.
    const bool wantPlaying = runs;
    if (isPrerolled() && !m_seek && wantPlaying != m_backendPlaying) {
        m_backendPlaying = wantPlaying;
        m_backend->setPlaying(wantPlaying);
    }

    const bool stalled = m_timeControl == TimeControlStatus::playing &&
        status == TimeControlStatus::waitingToPlayAtSpecifiedRate && !m_seek &&
        ((bufferWaits && !m_refillFell) || (m_positionFrozen && m_newFreeze));
    const bool changed = status != m_timeControl || reason != m_reason;
    m_timeControl = status;
    m_reason = reason;
    if (status == TimeControlStatus::playing && m_item) m_item->m_hasPlayed = true;
    if (changed) Q_EMIT timeControlStatusChanged();
    if (stalled && m_item) {
        ++m_stalls;
        auto item = m_item;
        Q_EMIT item->playbackStalled();
    }
}

void SystemPlayer::resetProgressWatch()
{
    m_progressTimer->stop();
    m_progressPosition.reset();
    m_positionFrozen = false;
}

void SystemPlayer::checkProgress()
{
    const auto now = steadyMs();
    const auto position = m_backend->position();
    if (position && !m_seek) m_lastPosition = *position;
    // Any move counts, also one back (a pipeline that starts a segment over is not frozen).
    const bool moved = !m_progressPosition || !position || std::abs(*position - *m_progressPosition) > 0.01;
    if (moved) {
        if (m_progressPosition && position) m_unmovedSinceSeek = false;
        m_progressPosition = position.value_or(m_progressPosition.value_or(0));
        m_progressSinceMs = now;
        if (m_lastFrozenAt && std::abs(*m_progressPosition - *m_lastFrozenAt) >= 1.0) m_lastFrozenAt.reset();
        if (m_positionFrozen) {
            qCInfo(lcMedia) << "the position moves again at" << m_progressPosition.value_or(0) << "s";
            m_positionFrozen = false;
            recomputeTimeControl();
        }
        return;
    }
    const int allowance = m_unmovedSinceSeek ? m_frozenAfterSeekMs : m_frozenPositionMs;
    if (m_positionFrozen || now - m_progressSinceMs < allowance) return;
    qCInfo(lcMedia) << "playing, but the position has stood at" << *position << "s for" << now - m_progressSinceMs
                    << (m_unmovedSinceSeek ? "ms since a seek settled; waiting" : "ms; waiting");
    m_frozeSinceSeek = m_unmovedSinceSeek;
    m_newFreeze = !m_lastFrozenAt || std::abs(*position - *m_lastFrozenAt) >= 1.0;
    m_lastFrozenAt = *position;
    m_positionFrozen = true;
    recomputeTimeControl();
}

const char* SystemPlayer::toString(ItemState state)
{
    switch (state) {
    case ItemState::empty: return "empty";
    case ItemState::prerolling: return "prerolling";
    case ItemState::ready: return "ready";
    case ItemState::ended: return "ended";
    case ItemState::failed: return "failed";
    }
    return "?";
}

void SystemPlayer::setItemState(ItemState state)
{
    if (state == m_itemState) return;
    qCDebug(lcMedia) << "item state" << toString(m_itemState) << "->" << toString(state);
    m_itemState = state;
}

void SystemPlayer::setReadyForDisplay(bool ready)
{
    if (ready == m_readyForDisplay) return;
    m_readyForDisplay = ready;
    Q_EMIT readyForDisplayChanged();
}

void SystemPlayer::updateDuration()
{
    if (!m_item) return;
    const double d = m_backend->duration().value_or(std::nan(""));
    // A pipeline loaded again in place does not know the length yet; the item still does.
    if (std::isnan(d) && m_reloadingInPlace) return;
    const double old = m_item->m_duration;
    if ((std::isnan(d) && std::isnan(old)) || d == old) return;
    m_item->m_duration = d;
    Q_EMIT m_item->durationChanged();
}

void SystemPlayer::backendPrerolled()
{
    if (m_itemState != ItemState::prerolling) return;
    setItemState(ItemState::ready);
    if (std::exchange(m_reloadingInPlace, false)) {
        updateDuration();
        if (m_seek && !m_seek->issued) issueOrEndSeek();
        recomputeTimeControl();
        return;
    }
    updateDuration();
    auto item = m_item;
    item->m_status = PlayerItemStatus::readyToPlay;
    Q_EMIT item->statusChanged();
    if (item != m_item) return; // a receiver replaced the item
    if (m_seek && !m_seek->issued)
        issueOrEndSeek();
    else if (std::abs(m_appliedRate - 1.0) > 1e-6)
        m_backend->setRate(m_appliedRate);
    recomputeTimeControl();
}

void SystemPlayer::backendSeekDone()
{
    if (!m_item) return;
    m_pipelineSeeking = false;
    if (m_seek && m_seek->issued) {
        const double carried = m_seek->issuedRate;
        // Only seeks on an item that has played count: a load's start position is where the
        // item starts, not a move of its playback. Nor is the landing of a reload a seek of a
        // pipeline that plays: the fresh pipeline opens its audio output first, which a loaded
        // machine takes its time over, and a stand judged as a seek's would reload it again.
        if (m_item->hasPlayed()) {
            m_unmovedSinceSeek = !m_reloadLanding;
            m_landedAt = m_seek->target;
            m_landedAtMs = steadyMs();
        }
        m_reloadLanding = false;
        finishSeek(true);
        // A rate asked for while the seek was in flight applies now.
        if (!m_seek && std::abs(carried - m_appliedRate) > 1e-6) m_backend->setRate(m_appliedRate);
    } else if (m_seek) {
        issueSeek(); // the newest target, which waited for this one to settle
    }
    recomputeTimeControl();
}

void SystemPlayer::backendSeekFailed()
{
    if (!m_item) return;
    m_pipelineSeeking = false;
    if (m_seek && m_seek->issued) {
        m_reloadLanding = false;
        finishSeek(false);
    } else if (m_seek) {
        issueSeek();
    }
    recomputeTimeControl();
}

void SystemPlayer::backendBuffering(int percent)
{
    if (!m_item) return;
    const int level = std::clamp(percent, 0, 100);
    // A level below full reported while a seek settles is the refill of the buffer the seek
    // flushed. It lasts until the buffer is full, or until its level falls once the seek has
    // settled: then playback drains it faster than it fills, and it waits as any other, though
    // that wait, until the buffer is full, is the seek's settling and no stall.
    if (m_pipelineSeeking) {
        m_refillingAfterSeek = level < 100;
    } else if (m_refillingAfterSeek && (level >= 100 || level < m_bufferPercent)) {
        m_refillingAfterSeek = false;
        m_refillFell = level < 100;
    }
    if (level >= 100) m_refillFell = false;
    m_bufferPercent = level;
    recomputeTimeControl();
}

void SystemPlayer::backendDurationChanged() { updateDuration(); }

double SystemPlayer::furthestSinceLanding() const
{
    return *m_landedAt + double(steadyMs() - m_landedAtMs) / 1000.0 * m_appliedRate;
}

bool SystemPlayer::isEarlyEnd() const
{
    const double duration = m_item->duration();
    if (!std::isfinite(duration)) return false;
    const double end = duration - kEarlyEndMarginSeconds;
    if (m_seek) return m_seek->target < end;
    return m_landedAt && !m_earlyEndRecovered && furthestSinceLanding() < end;
}

void SystemPlayer::backendEndOfStream()
{
    if (m_itemState == ItemState::empty || m_itemState == ItemState::ended || m_itemState == ItemState::failed) return;
    if (m_itemState == ItemState::ready && isEarlyEnd()) {
        if (m_seek) {
            qCInfo(lcMedia) << "end of stream while seeking to" << m_seek->target << "s: not the end";
            return;
        }
        const double at = furthestSinceLanding();
        qCInfo(lcMedia) << "end of stream" << m_item->duration() - at << "s before the end, after a seek to"
                        << *m_landedAt << "s: not the end; seeking to" << at << "s";
        seek(at, SeekTolerance::exact);
        m_earlyEndRecovered = true;
        return;
    }
    endItem();
}

bool SystemPlayer::isAtEnd(double seconds) const
{
    const double duration = m_item->duration();
    return std::isfinite(duration) && duration > 0 && seconds >= duration - m_backend->seekableEndMargin();
}

void SystemPlayer::endItem()
{
    setItemState(ItemState::ended);
    if (auto d = m_backend->duration()) m_lastPosition = *d;
    m_backendPlaying = false;
    m_backend->setPlaying(false);
    auto item = m_item;
    if (m_rate != 0) {
        m_rate = 0;
        Q_EMIT rateChanged();
    }
    recomputeTimeControl();
    Q_EMIT item->didPlayToEndTime();
}

void SystemPlayer::backendError(const PlayerError& error)
{
    if (m_itemState == ItemState::empty || m_itemState == ItemState::failed) return;
    qCInfo(lcMedia).noquote() << "item" << QString::fromStdString(redactUrl(m_item->url()))
                              << "failed:" << QString::fromStdString(redactUrlsIn(error.description));
    setItemState(ItemState::failed);
    // A failed item stops where it is: the sinks would otherwise play out what was buffered
    // and time would still run for an item that reports failure.
    if (m_backendPlaying) {
        m_backendPlaying = false;
        m_backend->setPlaying(false);
    }
    auto item = m_item;
    item->m_error = error;
    m_pipelineSeeking = false;
    if (m_seek) finishSeek(false);
    const bool wasReady = item->m_status == PlayerItemStatus::readyToPlay;
    recomputeTimeControl();
    if (wasReady) Q_EMIT item->failedToPlayToEndTime(error);
    item->m_status = PlayerItemStatus::failed;
    Q_EMIT item->statusChanged();
}

void SystemPlayer::backendWarning(const ErrorLogEvent& entry)
{
    if (!m_item) return;
    m_item->m_errorLog.push_back(entry);
    Q_EMIT m_item->newErrorLogEntry();
}

void SystemPlayer::backendDownloaded(const AccessLogEvent& entry)
{
    if (!m_item) return;
    auto e = entry;
    e.stalls = m_stalls;
    m_item->m_accessLog.push_back(std::move(e));
    Q_EMIT m_item->newAccessLogEntry();
}

void SystemPlayer::backendStreamsChanged(const std::vector<MediaStreamInfo>& streams)
{
    if (!m_item || streams == m_item->m_streams) return;
    m_item->m_streams = streams;
    Q_EMIT m_item->tracksChanged();
    holdTextChoice();
}

void SystemPlayer::backendFirstVideoFrame()
{
    if (m_item) setReadyForDisplay(true);
}

void SystemPlayer::backendVideoDecoder(const std::string& element, bool hardware)
{
    if (!m_item) return;
    VideoDecoder decoder{element, hardware};
    if (m_videoDecoder == decoder) return;
    m_videoDecoder = std::move(decoder);
    Q_EMIT videoDecoderChanged();
}

void SystemPlayer::backendTextCue(const std::string& text, double start, double duration)
{
    if (m_item) Q_EMIT m_item->subtitleOutput(QString::fromStdString(text), start, duration);
}

// The item is loaded again where it stood, as it was: the same rate and play intent, no new
// readiness reported. Where it stood is the target of a seek not landed yet, else where the
// pipeline last said playback was (a landed seek's target is long left behind by then). Until
// the reload has landed, the position reads there and time waits as it does for a seek.
void SystemPlayer::backendOutputClockLeapt(double seconds)
{
    if (!m_item || m_itemState != ItemState::ready) return;
    const double at = currentTime();
    qCInfo(lcMedia).noquote() << "item" << QString::fromStdString(redactUrl(m_item->url())) << "reloaded at" << at
                              << "s: the audio output's clock leapt" << seconds << "s ahead";
    if (!m_seek) m_seek = PendingSeek{at, SeekTolerance::exact, {}, false};
    m_seek->issued = false;
    m_pipelineSeeking = false;
    m_backendPlaying = false;
    m_reloadingInPlace = true;
    m_reloadLanding = true;
    setItemState(ItemState::prerolling);
    loadCurrentItem(true);
    m_backend->holdPrerollFrame(m_seek->target > 0);
    recomputeTimeControl();
}

void SystemPlayer::backendExternalPlaybackChanged(bool active)
{
    if (m_externalPlaybackActive == active) return;
    m_externalPlaybackActive = active;
    Q_EMIT externalPlaybackActiveChanged(active);
}

} // namespace plat
