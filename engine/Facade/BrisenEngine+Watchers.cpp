// The native session's watchers: they notice a system player that stopped consuming without
// saying so (a stall without segment fetches, a spurious pause during recovery, a wedged
// producer, a dead item, a display rejection) and call the recovery stages.
#include "engine/Diagnostics/EngineLog.h"

#include "engine/Facade/BrisenEngine.h"

#include "engine/Native/SystemPlayerHost.h"
#include "engine/Support/NumberText.h"
#include "engine/Video/Session/HLSRemuxSession.h"
#include "platform/Dispatch/Sleep.h"
#include "platform/Dispatch/Spawn.h"
#include "platform/Media/PlayerItem.h"
#include "platform/Media/SystemPlayer.h"

#include <cmath>

namespace brisen {

namespace {

plat::Clock::Duration toDuration(BrisenEngine::Seconds seconds)
{
    return std::chrono::duration_cast<plat::Clock::Duration>(seconds);
}

} // namespace

std::uint64_t BrisenEngine::fetchToken() const
{
    if (!nativeSession()) return 0;
    const auto provider = nativeSession()->provider();
    return provider ? provider->mediaFetchCount() : 0;
}

bool BrisenEngine::fetchedSince(std::uint64_t token) const
{
    if (nativeSession()) return fetchToken() != token;
    return token != 0;
}

bool BrisenEngine::playerWaitingWithLiveItem() const
{
    plat::SystemPlayer* player = m_currentSystemPlayer.value();
    if (!player || player->timeControlStatus() != plat::TimeControlStatus::waitingToPlayAtSpecifiedRate) return false;
    const auto item = player->currentItem();
    return !item || item->status() != plat::PlayerItemStatus::failed;
}

// --- stall watch ------------------------------------------------------------------------------

void BrisenEngine::onStallCount(int count)
{
    m_stallRecoveryWindowUntil = now() + toDuration(m_env.timings.stallRecoveryWindow);
    m_stallRecoveryReasserts = 0;
    const std::uint64_t token1 = fetchToken();
    m_stallReengageTask.cancel();
    if (m_nativeHost && m_nativeHost->systemPlayer().stoodSinceSeek()) {
        reloadAfterStandingSeek(count);
        return;
    }
    m_stallReengageTask =
        plat::spawn([self = QPointer<BrisenEngine>(this), count, token1](plat::CancelToken cancel) -> QCoro::Task<> {
            if (self) co_await self->runStallFollowUp(count, token1, cancel);
        });
}

// A player that settled a seek but never moved on from it holds a pipeline that takes seeks and
// does not play them (a sound server's stream wedged by the flushes): the nudge, one more such
// seek, would only cost its wait, so the item is reloaded at once. The fresh item's start is no
// seek of playback, so a stand after it takes the nudge's way: reloads do not follow each other
// without end.
void BrisenEngine::reloadAfterStandingSeek(int count)
{
    // Off the stall's own notification: the reload replaces the item that posts it.
    onMain([this, host = m_nativeHost.get(), count] {
        if (m_nativeHost.get() != host || host->stallCount.value() != count || !playerWaitingWithLiveItem()) return;
        reloadStalledConsumerItem(m_currentSystemPlayer.value()->currentTime(), false,
                                  "the position stood from the seek on");
    });
}

QCoro::Task<void> BrisenEngine::runStallFollowUp(int count, std::uint64_t token1, plat::CancelToken cancel)
{
    QPointer<BrisenEngine> self(this);
    SystemPlayerHost* host = m_nativeHost.get();
    auto& timer = scheduler();
    const auto wait = toDuration(m_env.timings.stallFollowUp);
    // A player that fetches is moving on by itself, unless it does not play what it fetches:
    // its position stood still while it played (a pipeline whose sinks wait for good).
    auto stillStalled = [&](std::uint64_t token) {
        return self && host && m_nativeHost.get() == host && host->stallCount.value() == count &&
            (!fetchedSince(token) || host->systemPlayer().isPositionFrozen()) && playerWaitingWithLiveItem();
    };
    if (!co_await plat::sleep(wait, cancel, timer) || !stillStalled(token1)) co_return;
    reengageStalledConsumer(m_currentSystemPlayer.value()->currentTime(),
                            "stall + " + numberText("%g", m_env.timings.stallFollowUp.count()) + "s without fetches");
    const std::uint64_t token2 = fetchToken();
    if (!co_await plat::sleep(wait, cancel, timer) || !stillStalled(token2)) co_return;
    reloadStalledConsumerItem(m_currentSystemPlayer.value()->currentTime(), false);
}

// --- spurious-pause guard ----------------------------------------------------------------------

bool BrisenEngine::spuriousPauseGuard(plat::TimeControlStatus status)
{
    if (status != plat::TimeControlStatus::paused) return false;
    if (m_state.value().kind() != PlaybackState::Kind::playing) return false;
    if (now() >= m_stallRecoveryWindowUntil) return false;
    if (m_stallRecoveryReasserts >= m_env.timings.maxStallReasserts) return false;
    if (nativePlayerAtItemEnd()) return false;
    const int k = ++m_stallRecoveryReasserts;
    log("spurious pause during stall recovery; re-asserting play (" + std::to_string(k) + "/" +
        std::to_string(m_env.timings.maxStallReasserts) + ")");
    if (m_nativeHost) m_nativeHost->play();
    return true;
}

// The player pauses by itself at the end of its item too; told to play there, it starts the item
// over from the beginning.
bool BrisenEngine::nativePlayerAtItemEnd() const
{
    if (!m_nativeHost) return false;
    const plat::SystemPlayer& player = m_nativeHost->systemPlayer();
    const auto item = player.currentItem();
    if (!item) return false;
    const double end = item->duration();
    return std::isfinite(end) && end > 0 && player.currentTime() >= end;
}

// --- wedge re-engage follow-up -----------------------------------------------------------------

void BrisenEngine::onConsumerReengageNeeded(double position)
{
    reengageStalledConsumer(position, "wedge re-anchor");
    const std::uint64_t token = fetchToken();
    m_stallReengageTask.cancel();
    m_stallReengageTask =
        plat::spawn([self = QPointer<BrisenEngine>(this), position, token](plat::CancelToken cancel) -> QCoro::Task<> {
            if (self) co_await self->runWedgeFollowUp(position, token, cancel);
        });
}

QCoro::Task<void> BrisenEngine::runWedgeFollowUp(double position, std::uint64_t token, plat::CancelToken cancel)
{
    QPointer<BrisenEngine> self(this);
    if (!co_await plat::sleep(toDuration(m_env.timings.stallFollowUp), cancel, scheduler())) co_return;
    if (!self || fetchedSince(token) || !playerWaitingWithLiveItem()) co_return;
    reloadStalledConsumerItem(position, false);
}

// --- pending recovery seek ---------------------------------------------------------------------

void BrisenEngine::checkPendingRecoverySeek(double renderedTime)
{
    if (!m_pendingRecoverySeek) return;
    auto& pending = *m_pendingRecoverySeek;
    const double target = pending.target;
    const auto& timings = m_env.timings;
    if (std::abs(renderedTime - target) < timings.pendingSeekLanded) {
        clearPendingRecoverySeek();
        return;
    }
    const double step = renderedTime - pending.lastRendered;
    if (step > 0 && step < timings.steadyPlaybackStep) {
        pending.progress += step;
        if (pending.progress >= timings.pendingSeekDropAfter) {
            log("pending recovery seek target " + numberText("%.2f", target) +
                "s dropped (playback resumed elsewhere)");
            clearPendingRecoverySeek();
        }
    }
    pending.lastRendered = renderedTime;
}

void BrisenEngine::setPendingRecoverySeek(double target, double renderedTime)
{
    m_pendingRecoverySeek = PendingRecoverySeek{target, 0, renderedTime};
    m_recoverySeekTargetMirror->store(target);
}

void BrisenEngine::clearPendingRecoverySeek()
{
    m_pendingRecoverySeek.reset();
    m_recoverySeekTargetMirror->store(std::nullopt);
}

// --- item-death revive -------------------------------------------------------------------------

void BrisenEngine::onEndFailureCount(int count)
{
    if (!m_nativeHost) return;
    const double r0 = m_nativeHost->renderedTime.value();
    m_itemDeathConfirmTask.cancel();
    m_itemDeathConfirmTask =
        plat::spawn([self = QPointer<BrisenEngine>(this), count, r0](plat::CancelToken cancel) -> QCoro::Task<> {
            if (self) co_await self->runItemDeathConfirm(count, r0, cancel);
        });
}

QCoro::Task<void> BrisenEngine::runItemDeathConfirm(int count, double r0, plat::CancelToken cancel)
{
    QPointer<BrisenEngine> self(this);
    SystemPlayerHost* host = m_nativeHost.get();
    if (!co_await plat::sleep(toDuration(m_env.timings.itemDeathConfirm), cancel, scheduler())) co_return;
    if (!self || !host || m_nativeHost.get() != host) co_return;
    if (host->endFailureCount.value() != count) co_return;
    if (host->timeControlStatus.value() == plat::TimeControlStatus::playing) co_return;
    const double x = host->renderedTime.value();
    auto& gate = m_itemDeathReviveGate;
    if (x > r0 + gate.progressEpsilon) co_return;
    // Playback moved on since the last revive: the budget is renewed.
    if (gate.lastPosition && std::abs(x - *gate.lastPosition) > gate.progressEpsilon) gate.attempts = 0;
    gate.lastPosition = x;
    ++gate.attempts;
    const std::string opening = "item death (failedToPlayToEndTime) at " + numberText("%.2f", x) + "s; ";
    if (gate.attempts > gate.maxAttempts) {
        log(opening + "revive budget exhausted, giving up");
        // Without this the screen would show playing forever over a dead item.
        setState(PlaybackState::error("Playback failed: the stream stopped at " + numberText("%.2f", x) +
                                      "s and could not be revived"));
        co_return;
    }
    log(opening + "reloading item through stage-2 recovery (attempt " + std::to_string(gate.attempts) +
        ", pause guard bypassed)");
    reloadStalledConsumerItem(x, true);
}

// --- display rejection -------------------------------------------------------------------------

void BrisenEngine::onDisplayRejection(const DisplayRejection& rejection) { fallBackToMediaPlaylist(rejection); }

} // namespace brisen
