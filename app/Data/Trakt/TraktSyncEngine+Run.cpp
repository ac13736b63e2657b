/*
 * Runs one sync. It gets a token, pushes the queued operations in batches by kind, optionally
 * pulls remote changes, and then records when it finished. syncNow starts the run as a spawned
 * task tied to the current generation. flushPendingOps sends the history and watchlist batches
 * through sendBatch and then the resume-point removals, and drops only the operations it sent.
 * Rate-limit waits go through waitAfterRateLimit, bounded by the configured minimum and maximum.
 */
#include "app/Data/Trakt/TraktSyncEngine.h"

#include "app/Data/Trakt/TraktError.h"
#include "app/Data/Trakt/TraktLogging.h"

#include "platform/Dispatch/Sleep.h"
#include "platform/Dispatch/Spawn.h"

#include <algorithm>
#include <cmath>

namespace vezl {

void TraktSyncEngine::syncNow(const QString& reason, bool pullsEnabled)
{
    // Only one run at a time; an unlinked account, a missing store or a wiped profile starts
    // nothing.
    if (!m_auth.state().isLinked() || isSyncing() || !progress || !watchlist || m_detached) return;
    qCDebug(lcTrakt) << "sync starts:" << reason << (pullsEnabled ? "push and pull" : "push only");
    reportStatus(true);
    QPointer<TraktSyncEngine> self(this);
    // The generation is captured so that a run outliving a profile switch can tell that it is
    // stale.
    const std::uint64_t generation = m_generation;
    m_syncTask = plat::spawn([self, generation, pullsEnabled](plat::CancelToken cancel) -> QCoro::Task<> {
        if (!self) co_return;
        const Guard guard{self, generation, cancel};
        co_await self->runSync(pullsEnabled, guard);
        // A run abandoned by a profile switch leaves the newer run's handle and status alone.
        if (!self || self->m_generation != generation) co_return;
        self->m_syncTask = {};
        self->reportStatus(false);
    });
}

// Every error ends the run quietly: cancellation and other failures are only logged, and since the
// queue is trimmed only at the end of a full flush, unflushed operations stay queued.
QCoro::Task<> TraktSyncEngine::runSync(bool pullsEnabled, Guard guard)
{
    try {
        const QString token = co_await m_auth.validToken(false);
        guard.check();
        co_await flushPendingOps(token, guard);
        if (pullsEnabled) co_await pullChanges(token, guard);
        // lastSyncAtMs is set only when the push, and the pull if enabled, both got through.
        m_state.lastSyncAtMs = nowMs();
        persistState();
        qCDebug(lcTrakt) << "sync finished";
    } catch (const plat::CancellationError&) {
        qCDebug(lcTrakt) << "sync abandoned";
    } catch (const std::exception& e) {
        qCInfo(lcTrakt) << "sync ended early:" << e.what();
    }
}

std::vector<TraktOp> TraktSyncEngine::opsOfKind(const std::vector<TraktOp>& ops, TraktOp::Kind kind) const
{
    std::vector<TraktOp> batch;
    std::copy_if(ops.begin(), ops.end(), std::back_inserter(batch),
                 [kind](const TraktOp& op) { return op.kind == kind; });
    return batch;
}

QCoro::Task<> TraktSyncEngine::flushPendingOps(QString token, Guard guard)
{
    // The run works on a copy, so operations queued while batches are in flight are neither sent
    // nor erased by this run.
    const std::vector<TraktOp> snapshot = m_state.pendingOps;
    if (snapshot.empty()) co_return;
    TraktAPI* api = &m_api;
    using K = TraktOp::Kind;
    // Each row pairs a kind with whether watch times go into the payload and with the call that
    // sends it; only the history kinds send times.
    const std::vector<std::tuple<K, bool, SendFn>> batches = {
        {K::addHistory, true, [api](auto items, auto t, auto c) { return api->addHistory(items, t, c); }},
        {K::removeHistory, true, [api](auto items, auto t, auto c) { return api->removeHistory(items, t, c); }},
        {K::addWatchlist, false, [api](auto items, auto t, auto c) { return api->addWatchlist(items, t, c); }},
        {K::removeWatchlist, false, [api](auto items, auto t, auto c) { return api->removeWatchlist(items, t, c); }},
    };
    // Batches go in this fixed order, each one awaited before the next.
    for (const auto& [kind, history, send] : batches) {
        co_await sendBatch(opsOfKind(snapshot, kind), token, history, send, guard);
        guard.check();
    }
    co_await removePlaybackBatch(opsOfKind(snapshot, K::removePlayback), token, guard);
    guard.check();

    // Operations queued while the batches were on their way stay, in their order.
    std::erase_if(m_state.pendingOps,
                  [&](const TraktOp& op) { return std::find(snapshot.begin(), snapshot.end(), op) != snapshot.end(); });
    persistState();
}

QCoro::Task<> TraktSyncEngine::sendBatch(std::vector<TraktOp> ops, QString token, bool history, SendFn send,
                                         Guard guard)
{
    // A kind with no operations, or whose operations all lack ids, sends nothing.
    if (ops.empty()) co_return;
    const TraktSyncItems items = co_await buildSyncItems(std::move(ops), history);
    guard.check();
    if (items.isEmpty()) co_return;

    std::optional<TraktError> failure;
    try {
        co_await send(items, token, guard.cancel);
        co_return;
    } catch (const TraktError& e) {
        failure = e;
    }
    guard.check();
    // One retry per batch: a second rate limit or refusal fails the batch.
    if (failure->kind() == TraktError::Kind::rateLimited) {
        co_await waitAfterRateLimit(failure->retryAfter(), guard);
        co_await send(items, token, guard.cancel);
    } else if (failure->kind() == TraktError::Kind::unauthorized) {
        // A refusal asks for a refreshed token, and that token is used for this retry only.
        const QString fresh = co_await m_auth.validToken(true);
        guard.check();
        co_await send(items, fresh, guard.cancel);
    } else {
        throw *failure;
    }
}

QCoro::Task<> TraktSyncEngine::waitAfterRateLimit(double retryAfter, Guard guard)
{
    const double minSeconds = std::chrono::duration<double>(m_timings.rateLimitMinWait).count();
    const double maxSeconds = std::chrono::duration<double>(m_timings.rateLimitMaxWait).count();
    // A non-finite retryAfter, such as infinity or NaN, is treated as the maximum, and the result
    // is then clamped: with bounds of 1 s and 60 s, a hint of 0.2 waits 1 s and a hint of 120
    // waits 60 s.
    const double seconds = std::clamp(std::isfinite(retryAfter) ? retryAfter : maxSeconds, minSeconds, maxSeconds);
    // The conversion truncates to whole milliseconds.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(seconds));
    qCDebug(lcTrakt) << "rate limited: waiting" << wait.count() << "ms";
    co_await plat::sleep(wait, guard.cancel, m_scheduler);
    guard.check();
}

} // namespace vezl
