// EngineLog first: its emit() would otherwise meet Qt's `emit` keyword macro.
#include "engine/Diagnostics/EngineLog.h"

#include "engine/Native/SystemPlayerHost.h"
#include "engine/Native/NativeHostFormat.h"
#include "engine/Native/SeekResumeGuard.h"
#include "platform/Dispatch/DispatchQueue.h"

#include <qcoro/qcorofuture.h>

#include <QFuture>
#include <QPromise>

#include <cmath>

namespace brisen {

namespace {

// The caller's side of one seek: resumed exactly once, by whichever of the completion and the
// deadline claims the guard first.
struct SeekWaiter {
    SeekResumeGuard guard;
    QPromise<bool> promise;

    void resume(bool result)
    {
        if (!guard.claim()) return;
        promise.addResult(result);
        promise.finish();
    }
};

} // namespace

QCoro::Task<bool> SystemPlayerHost::seek(double seconds, std::optional<double> deadlineSeconds)
{
    const std::uint64_t generation = ++m_seekGeneration; // wraps after the largest value
    m_seekInFlight = true;
    auto waiter = std::make_shared<SeekWaiter>();
    waiter->promise.start();
    QFuture<bool> result = waiter->promise.future();

    std::weak_ptr<int> alive = m_alive;
    if (deadlineSeconds && std::isfinite(*deadlineSeconds) && *deadlineSeconds > 0) {
        const auto span =
            std::chrono::duration_cast<plat::Scheduler::Duration>(NativeHostTimings::Seconds(*deadlineSeconds));
        // Nothing cancels the deadline: after a completion it finds the guard claimed. A host
        // gone by then still has its caller resumed, with false.
        m_scheduler.schedule(span, [this, alive, waiter, generation] {
            plat::DispatchQueue::main().async([this, alive, waiter, generation] {
                if (waiter->guard.isClaimed()) return;
                if (alive.lock()) expireSeek(generation);
                waiter->resume(false);
            });
        });
    }

    // The player's completion comes once for every seek: done (true) or superseded (false);
    // either way the player has ended this seek, which is what the caller waits for.
    m_player->seek(seconds, plat::SeekTolerance::exact, [this, alive, waiter, generation](bool) {
        if (alive.lock()) completeSeek(generation);
        waiter->resume(true);
    });
    co_return co_await result;
}

void SystemPlayerHost::completeSeek(std::uint64_t generation)
{
    if (generation != m_seekGeneration) return;
    m_seekInFlight = false;
    const double now = m_player->currentTime();
    if (!std::isfinite(now)) return;
    currentTime = now;
    renderedTime = now;
}

void SystemPlayerHost::expireSeek(std::uint64_t generation)
{
    if (generation == m_seekGeneration) m_seekInFlight = false;
}

void SystemPlayerHost::handleItemFailed(const std::string& message, const std::shared_ptr<plat::PlayerItem>& item)
{
    if (!m_playerItem || item != m_playerItem) return;
    const std::int64_t token = ++m_failureConfirmToken;
    if (m_hasEverPlayed) {
        const double clock = renderedTime.value();
        log(" item.status=.failed after playback established (tcs=" +
            std::to_string(int(m_player->timeControlStatus())) + " clock=" + nativehost::fixed2(clock) +
            "); deferring possibly-spurious failure: " + message);
        std::weak_ptr<plat::PlayerItem> weakItem = item;
        after(m_timings.failureConfirmDelay,
              [this, token, weakItem, clock, message] { confirmDeferredFailure(token, weakItem, clock, message); });
        return;
    }
    const auto& error = item->error();
    if (error && error->isDisplayRejection()) {
        log(" startup .failed is a display rejection (code=" + std::to_string(error->code) +
            "); signalling engine for media fallback instead of surfacing");
        pendingDisplayRejection = DisplayRejection{error->code, message};
        return;
    }
    failureMessage = message;
}

void SystemPlayerHost::confirmDeferredFailure(std::int64_t token, const std::weak_ptr<plat::PlayerItem>& item,
                                                double clockAtFailure, const std::string& message)
{
    const auto failed = item.lock();
    if (token != m_failureConfirmToken || !failed || failed != m_playerItem) return;
    const double now = renderedTime.value();
    const auto status = m_player->timeControlStatus();
    const bool advanced = now > clockAtFailure + m_timings.recoveredAdvance.count();
    const std::string tcs = "(tcs=" + std::to_string(int(status)) + " clock=" + nativehost::fixed2(now);
    if (status == plat::TimeControlStatus::playing || advanced) {
        log(" deferred failure cleared: player recovered " + tcs + " advanced=" + nativehost::flag(advanced) + ")");
        return;
    }
    log(" deferred failure confirmed: player stopped " + tcs + ")");
    failureMessage = message;
}

} // namespace brisen
