// EngineLog first: its emit() would otherwise meet Qt's `emit` keyword macro.
#include "engine/Diagnostics/EngineLog.h"

#include "engine/Native/SystemPlayerHost.h"
#include "engine/Native/SystemPlayerHostObservers.h"
#include "engine/Native/NativeHostFormat.h"
#include "platform/Dispatch/DispatchQueue.h"
#include "platform/Dispatch/QueuedCallGate.h"
#include "platform/Log/UrlRedaction.h"
#include "platform/Media/MediaLog.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <cmath>

namespace brisen {

namespace {

// Shared by every host of the process, so session numbers never repeat within a log.
std::atomic<int> nextSessionID{0};

} // namespace

SystemPlayerHost::SystemPlayerHost()
    : SystemPlayerHost(std::make_unique<plat::SystemPlayer>())
{
}

SystemPlayerHost::SystemPlayerHost(std::unique_ptr<plat::SystemPlayer> player, NativeHostTimings timings,
                                   plat::Scheduler& scheduler)
    : m_player(std::move(player))
    , m_timings(timings)
    , m_scheduler(scheduler)
    , m_context(std::make_unique<QObject>())
    , m_loadStartTime(scheduler.clock().now())
{
    m_layer.setGravity(plat::VideoSurface::Gravity::resizeAspect);
    m_player->setVideoSurface(&m_layer);
}

SystemPlayerHost::~SystemPlayerHost()
{
    m_alive.reset();
    m_observers.reset();
    m_context.reset();
    // The player goes before the surface it draws on.
    m_player->setVideoSurface(nullptr);
    m_player.reset();
}

void SystemPlayerHost::load(const LoadRequest& request)
{
    unloadCurrentItem(request.inPlaceSwap);
    m_surfaceEndFailures = request.surfaceEndFailures;
    m_sessionID = ++nextSessionID;
    m_loadStartTime = m_scheduler.clock().now();
    // Remote URLs carry tokens: only scheme, host and the last path component are logged.
    log(" load url=" + plat::redactUrl(request.url) + " startPos=" + nativehost::startPosition(request.startPosition));

    m_player->setSeekGate(request.seekReady);
    auto item = std::make_shared<plat::PlayerItem>(request.url);
    item->setPreferredForwardBufferDuration(request.forwardBufferSeconds);
    m_perFrameHDR = request.perFrameHDR;
    m_playerItem = item;
    m_accessLogCount = 0;
    failureMessage = std::nullopt;
    pendingDisplayRejection = std::nullopt;
    isReady = false;

    installObservers(item);
    m_player->replaceCurrentItem(item);
    startAssetKeyProbe(item, m_sessionID, plat::redactUrl(request.url));
    if (request.skipInitialSeek) return;
    const double start = request.startPosition.value_or(0.0);
    m_player->seek(start, plat::SeekTolerance::exact);
    // A playback resumed at a position stands there from the start: the player reports the
    // position it seeks to until it gets there, but its first report comes a tick later.
    if (start > 0) currentTime = start;
}

void SystemPlayerHost::unloadCurrentItem(bool inPlaceSwap)
{
    m_observers.reset();
    m_accessLogCount = 0;
    failureMessage = std::nullopt;
    didReachEnd = false;
    m_didSampleSettledRoute = false;
    m_hasEverPlayed = false;
    if (inPlaceSwap) {
        isReady = false;
        return;
    }
    m_playIntent = false;
    m_player->pause();
    m_player->replaceCurrentItem(nullptr);
    m_playerItem.reset();
    m_layer.clear();
    isReady = false;
    currentTime = 0.0;
    renderedTime = 0.0;
    duration = 0.0;
    rate = 0.0f;
}

double SystemPlayerHost::seekableEnd() const
{
    if (!m_player->currentItem()) return 0;
    const auto ranges = m_player->seekableRanges();
    if (ranges.empty()) return 0;
    const double end = ranges.back().start + ranges.back().duration;
    return std::isfinite(end) ? end : 0;
}

double SystemPlayerHost::bufferedEnd() const
{
    if (!m_player->currentItem()) return 0;
    const double now = m_player->currentTime();
    if (!std::isfinite(now)) return 0;
    double result = now;
    for (const auto& range : m_player->loadedRanges()) {
        const double start = range.start;
        const double end = range.start + range.duration;
        if (!std::isfinite(start) || !std::isfinite(end)) continue;
        // A range just ahead of the position still counts: the player is about to enter it.
        if (start > now + 1.0 || end < now) continue;
        result = std::max(result, end);
    }
    return result;
}

void SystemPlayerHost::play()
{
    m_playIntent = true;
    m_player->play();
}

void SystemPlayerHost::pause()
{
    m_playIntent = false;
    m_player->pause();
}

void SystemPlayerHost::setRate(float newRate)
{
    m_playIntent = newRate != 0.0f;
    m_player->setRate(newRate);
}

float SystemPlayerHost::volume() const { return m_player->volume(); }

void SystemPlayerHost::setVolume(float newVolume) { m_player->setVolume(newVolume); }

void SystemPlayerHost::after(NativeHostTimings::Seconds delay, std::function<void()> work)
{
    std::weak_ptr<int> alive = m_alive;
    const auto span = std::chrono::duration_cast<plat::Scheduler::Duration>(delay);
    // Fired on the scheduler's thread; the work itself runs on the main thread.
    m_scheduler.schedule(span, [alive, work = std::move(work)] {
        plat::DispatchQueue::main().async([alive, work] {
            if (alive.lock()) work();
        });
    });
}

void SystemPlayerHost::onMain(std::function<void()> work) { plat::postQueued(m_context.get(), std::move(work)); }

void SystemPlayerHost::log(const std::string& text) const { log(m_sessionID, text); }

void SystemPlayerHost::log(int sid, const std::string& text) const
{
    // GStreamer's texts quote the URLs they failed on; those are redacted like every URL we log.
    EngineLog::emit("[SystemPlayerHost] #" + std::to_string(sid) + plat::redactUrlsIn(text),
                    EngineLog::Category::engine);
}

double SystemPlayerHost::elapsedSinceLoad() const
{
    return std::chrono::duration<double>(m_scheduler.clock().now() - m_loadStartTime).count();
}

} // namespace brisen
