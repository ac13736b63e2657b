// EngineLog first: its emit() would otherwise meet Qt's `emit` keyword macro.
#include "engine/Diagnostics/EngineLog.h"

#include "engine/Native/SystemPlayerHost.h"
#include "engine/Native/SystemPlayerHostObservers.h"
#include "engine/Native/NativeHostFormat.h"
#include "platform/Log/UrlRedaction.h"
#include "platform/Media/PlayerItemStatus.h"
#include "platform/Media/WaitingReason.h"

#include <cmath>
#include <string>

namespace brisen {

namespace {

const char* statusName(plat::PlayerItemStatus status)
{
    switch (status) {
    case plat::PlayerItemStatus::unknown: return "unknown";
    case plat::PlayerItemStatus::readyToPlay: return "readyToPlay";
    case plat::PlayerItemStatus::failed: return "failed";
    }
    // Reached only for a value outside the three listed statuses.
    return "@unknown";
}

// What the pipeline does: held paused, held for its buffer (preroll, a seek, a refill), or playing.
const char* pipelineWord(plat::TimeControlStatus status)
{
    switch (status) {
    case plat::TimeControlStatus::paused: return "paused";
    case plat::TimeControlStatus::waitingToPlayAtSpecifiedRate: return "buffering";
    case plat::TimeControlStatus::playing: return "playing";
    }
    // Reached only for a value outside the three listed statuses.
    return "@unknown";
}

} // namespace

// Wires every player and item signal for one item to the handlers below, all through one context
// object. Replacing m_observers destroys the previous context, which disconnects the previous
// item's lambdas before the new ones are connected.
void SystemPlayerHost::installObservers(const std::shared_ptr<plat::PlayerItem>& item)
{
    m_observers = std::make_unique<Observers>();
    QObject* ctx = &m_observers->context;
    // The session id is captured by value, so each callback reports the session it was installed
    // for, even after m_sessionID moves on.
    const int sid = m_sessionID;
    plat::PlayerItem* raw = item.get();
    plat::SystemPlayer* player = m_player.get();
    const auto loadStart = m_loadStartTime;
    // A weak pointer keeps the connection from holding the item alive; once the item is gone, its
    // status changes are ignored.
    std::weak_ptr<plat::PlayerItem> weakItem = item;

    QObject::connect(player, &plat::SystemPlayer::readyForDisplayChanged, ctx,
                     [this, sid, loadStart] { onLayerReadyChanged(sid, loadStart); });
    // Logs the display state once at once, since readyForDisplayChanged fires only on a later
    // change.
    onLayerReadyChanged(sid, loadStart); // the state the previous item left, once at installation
    QObject::connect(raw, &plat::PlayerItem::statusChanged, ctx, [this, sid, weakItem] {
        if (auto strong = weakItem.lock()) onItemStatus(sid, strong);
    });
    QObject::connect(player, &plat::SystemPlayer::rateChanged, ctx, [this, sid] { onRate(sid); });
    QObject::connect(player, &plat::SystemPlayer::timeControlStatusChanged, ctx, [this, sid] { onTimeControl(sid); });
    QObject::connect(raw, &plat::PlayerItem::newErrorLogEntry, ctx, [this, sid] { onErrorLogEntry(sid); });
    QObject::connect(raw, &plat::PlayerItem::newAccessLogEntry, ctx, [this, sid] { onAccessLogEntry(sid); });
    QObject::connect(raw, &plat::PlayerItem::failedToPlayToEndTime, ctx,
                     [this, sid](const plat::PlayerError& error) { onFailedToPlayToEnd(sid, error); });
    QObject::connect(raw, &plat::PlayerItem::playbackStalled, ctx, [this, sid] { onPlaybackStalled(sid); });
    QObject::connect(raw, &plat::PlayerItem::didPlayToEndTime, ctx, [this, sid] { onDidPlayToEnd(sid); });
    // The periodic time observer is stored with the other observers, so its lifetime follows them.
    m_observers->timeObserver = m_player->addPeriodicTimeObserver(m_timings.periodicInterval.count(),
                                                                  [this](double seconds) { onPeriodicTime(seconds); });
    // Subtitle cues use the same context object, so they are disconnected with everything else
    // when the observers are replaced.
    installSubtitleObserver(raw, ctx);
}

void SystemPlayerHost::onLayerReadyChanged(int sid, plat::Clock::TimePoint loadStart)
{
    // The time is measured from loadStart as captured at installation, not from a later load.
    const double elapsed = std::chrono::duration<double>(m_scheduler.clock().now() - loadStart).count();
    log(sid,
        std::string(" firstFrameShown=") + nativehost::flag(m_player->isReadyForDisplay()) + " t+" +
            nativehost::fixed2(elapsed) + "s");
}

void SystemPlayerHost::onItemStatus(int sid, const std::shared_ptr<plat::PlayerItem>& item)
{
    const auto status = item->status();
    std::string line = std::string(" item.status=") + statusName(status);
    if (item->error()) line += " err=" + item->error()->logText();
    log(sid, line);
    // For a failure, the player-side dump is written at once, while the track dumps run on the
    // main thread; the posted lambdas hold a shared_ptr, which keeps the item alive until they
    // run.
    if (status == plat::PlayerItemStatus::failed) {
        logFailureDump(sid, *item);
        onMain([item, sid] {
            dumpAssetTracks(*item, sid, "item.failed");
            dumpFailedItemTracks(*item, sid);
        });
    } else if (status == plat::PlayerItemStatus::readyToPlay) {
        onMain([item, sid] { dumpPlayerItemTracks(*item, sid); });
    }
    // Every status, including unknown, is also applied to the host state on the main thread.
    onMain([this, item] { applyItemStatus(item); });
}

// Turns the item's status into host state: a failure goes through handleItemFailed, and readiness
// sets the duration and isReady.
void SystemPlayerHost::applyItemStatus(const std::shared_ptr<plat::PlayerItem>& item)
{
    switch (item->status()) {
    case plat::PlayerItemStatus::failed: {
        const auto& error = item->error();
        handleItemFailed(error && !error->description.empty() ? error->description
                                                              : std::string("system player item failed (no description)"),
                         item);
        break;
    }
    case plat::PlayerItemStatus::readyToPlay: {
        const double d = item->duration();
        // A non-finite duration, such as a live stream's, is stored as 0.
        duration = std::isfinite(d) ? d : 0.0;
        isReady = true;
        // If play() was intended but the player sits paused once the item is ready, play is issued
        // again so that playback starts.
        if (m_playIntent && m_player->timeControlStatus() == plat::TimeControlStatus::paused) {
            log(" readyToPlay with play intent but player parked (swallowed play() during item swap); re-issuing "
                "play()");
            m_player->play();
        }
        break;
    }
    case plat::PlayerItemStatus::unknown: break;
    }
}

void SystemPlayerHost::onRate(int sid)
{
    const float value = m_player->rate();
    log(sid, " rate=" + nativehost::decimal(value));
    // The rate is logged on the signal's thread, but the rate property is written only on the main
    // thread.
    onMain([this, value] { rate = value; });
}

void SystemPlayerHost::onTimeControl(int sid)
{
    const auto status = m_player->timeControlStatus();
    log(sid,
        std::string(" pipeline=") + pipelineWord(status) +
            " reason=" + std::string(plat::toString(m_player->reasonForWaitingToPlay())) + " t+" +
            nativehost::fixed2(elapsedSinceLoad()) + "s");
    onMain([this, status] {
        timeControlStatus = status;
        // Only the playing state marks m_hasEverPlayed. That flag later decides whether failures
        // are deferred and whether end failures are counted.
        if (status != plat::TimeControlStatus::playing) return;
        m_hasEverPlayed = true;
        // The settled-route sample is scheduled only once, while m_didSampleSettledRoute is still
        // false, and it runs after the configured delay.
        if (m_didSampleSettledRoute) return;
        m_didSampleSettledRoute = true;
        after(m_timings.settledRouteSampleDelay, [this] { sampleSettledRoute(); });
    });
}

// What the player settled on once playback ran for a while: the selected streams. Log only.
void SystemPlayerHost::sampleSettledRoute()
{
    // Without a current item when the delay ends, nothing is logged.
    const auto item = m_player->currentItem();
    if (!item) return;
    std::string line = " settledRoute";
    for (const auto& stream : item->streams()) {
        if (!stream.selected) continue;
        const auto kind = stream.kind == plat::MediaStreamInfo::Kind::video ? "video"
            : stream.kind == plat::MediaStreamInfo::Kind::audio             ? "audio"
                                                                            : "other";
        // Keeps each selected stream's caps up to the first comma, which is its structure name,
        // for example "video/x-h264".
        line += std::string(" ") + kind + "=" + stream.caps.substr(0, stream.caps.find(','));
    }
    log(line);
}

// A status of 400 or above, or a comment containing "download" or "fragment", maps to
// kLoaderErrorStatusCode. So 404 maps, and status 0 with "fragment failed" maps, while 200 with
// "ok" stays 200. The text match is case-sensitive.
int SystemPlayerHost::loaderStatusCode(const plat::ErrorLogEvent& event)
{
    // GStreamer warns about every fragment download that fails (and is retried): the same kind
    // of loader error that the stall count is meant to catch.
    const bool download =
        event.comment.find("download") != std::string::npos || event.comment.find("fragment") != std::string::npos;
    if (event.statusCode >= 400 || download) return kLoaderErrorStatusCode;
    return event.statusCode;
}

void SystemPlayerHost::onErrorLogEntry(int sid)
{
    const auto item = m_player->currentItem();
    // Only the newest entry is read, on the assumption that each signal corresponds to one
    // appended entry.
    if (!item || item->errorLog().empty()) return;
    const auto& event = item->errorLog().back();
    const int code = loaderStatusCode(event);
    log(sid,
        " errorLog code=" + std::to_string(code) + " domain=" + event.domain +
            " uri=" + (event.uri.empty() ? std::string("-") : plat::redactUrl(event.uri)) + " '" +
            (event.comment.empty() ? std::string("no comment") : event.comment) + "'");
    // Only loader-class entries count toward stallCount; others are only logged.
    if (code != kLoaderErrorStatusCode) return;
    log(sid, " -15628 loader poison: surfacing as stall signal");
    stallCount = stallCount.value() + 1;
}

void SystemPlayerHost::onAccessLogEntry(int sid)
{
    // At most five access-log entries are logged, counted 0 through 4, until m_accessLogCount is
    // reset.
    if (m_accessLogCount > 4) return;
    const auto item = m_player->currentItem();
    if (!item || item->accessLog().empty()) return;
    const auto& event = item->accessLog().back();
    ++m_accessLogCount;
    log(sid,
        " accessLog uri=" + (event.uri.empty() ? std::string("-") : plat::redactUrl(event.uri)) +
            " server=" + (event.serverAddress.empty() ? std::string("-") : event.serverAddress) +
            " bytes=" + std::to_string(event.bytesTransferred) + " reqs=" + std::to_string(event.mediaRequests));
}

void SystemPlayerHost::onFailedToPlayToEnd(int sid, const plat::PlayerError& error)
{
    log(sid, " failedToPlayToEndTime " + error.logText());
    // A fallback message is used when the error has no description.
    const std::string message = !error.description.empty()
        ? error.description
        : std::string("The live stream stopped (the source could not continue).");
    // Events from a previous session, or those arriving with no current item, are logged but
    // change no state.
    if (sid != m_sessionID || !m_playerItem) return;
    // With m_surfaceEndFailures set, the end failure goes through the item-failure path; otherwise
    // it is counted only after playback has started, and an earlier one is dropped.
    if (m_surfaceEndFailures)
        handleItemFailed(message, m_playerItem);
    else if (m_hasEverPlayed)
        endFailureCount = endFailureCount.value() + 1;
}

void SystemPlayerHost::onPlaybackStalled(int sid)
{
    log(sid, " playbackStalled");
    // Every stall reported by the player raises the same counter that loader errors feed.
    stallCount = stallCount.value() + 1;
}

void SystemPlayerHost::onDidPlayToEnd(int sid)
{
    log(sid, " didPlayToEndTime");
    onMain([this] { didReachEnd = true; });
}

void SystemPlayerHost::onPeriodicTime(double seconds)
{
    // A non-finite time is stored as 0.
    const double value = std::isfinite(seconds) ? seconds : 0.0;
    onMain([this, value] {
        renderedTime = value;
        // While a seek is in flight, currentTime is held so that periodic ticks cannot overwrite
        // the seek target before completeSeek sets it; renderedTime always follows the player.
        if (!m_seekInFlight) currentTime = value;
    });
}

} // namespace brisen
