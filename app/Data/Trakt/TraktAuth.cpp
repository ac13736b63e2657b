/*
 * Keeps one profile's Trakt link: the token blob in memory and in the secret store, the link state
 * shown to the UI, and at most one device-link poll and one token refresh in flight. A generation
 * counter ties each async task to the tokens it started with. forgetTokens() bumps the counter,
 * and the tasks re-check their captured generation and a QPointer to this after awaits, so work
 * started for older tokens drops its result. activate() picks the profile whose key later reads
 * and writes use.
 */
#include "app/Data/Trakt/TraktAuth.h"

#include "app/Data/Trakt/TraktError.h"
#include "app/Data/Trakt/TraktLogging.h"

#include "platform/Dispatch/Sleep.h"
#include "platform/Dispatch/Spawn.h"

#include <algorithm>
#include <exception>

namespace vezl {

// The task fills in result or error, which every validToken() caller waiting on it reads once
// finished() completes.
struct TraktAuth::RefreshFlight {
    plat::TaskHandle task;
    std::optional<TraktTokenBlob> result;
    std::exception_ptr error;
};

QString TraktAuth::secretKey(const QString& profileID) { return QLatin1String(secretKeyPrefix) + profileID; }

TraktAuth::TraktAuth(TraktAPI& api, plat::SecretStore& secrets, plat::Scheduler& scheduler, TraktTimings timings,
                     QObject* parent)
    : QObject(parent)
    , m_api(api)
    , m_secrets(secrets)
    , m_scheduler(scheduler)
    , m_timings(timings)
{
}

// The tasks hold only QPointers, which turn null once this is gone, besides being cancelled here.
TraktAuth::~TraktAuth()
{
    m_pollTask.cancel();
    if (m_refresh) m_refresh->task.cancel();
}

void TraktAuth::setState(TraktLinkState state)
{
    // Indexed by the kind's integer value, so the order must match TraktLinkState's kinds.
    static const char* names[] = {"pendingCode", "linked", "unlinked"};
    if (state.kind != m_state.kind)
        qCInfo(lcTrakt) << "link state" << names[int(m_state.kind)] << "->" << names[int(state.kind)];
    m_state = std::move(state);
    // Emitted on every call, even when the kind is unchanged, e.g. for a new pending code or
    // username.
    Q_EMIT stateChanged();
}

// Everything in flight for the tokens now in use is abandoned.
void TraktAuth::forgetTokens()
{
    // Tasks started before this bump see current(generation) fail and return without touching
    // state.
    ++m_generation;
    m_pollTask.cancel();
    m_pollTask = {};
    if (m_refresh) m_refresh->task.cancel();
    m_refresh.reset();
}

QCoro::Task<> TraktAuth::activate(QString profileID)
{
    // Old tasks are abandoned and the state shows unlinked before the slow secret read.
    forgetTokens();
    m_profileID = profileID;
    m_blob.reset();
    setState(TraktLinkState::unlinked());
    const std::uint64_t generation = m_generation;
    QPointer<TraktAuth> self(this);
    const auto bytes = co_await m_secrets.read(secretKey(profileID));
    // A newer activate() or unlink() during the read bumps the generation, so this stale result is
    // dropped.
    if (!self || !self->current(generation)) co_return;
    if (bytes) self->m_blob = TraktTokenBlob::decode(*bytes);
    if (self->m_blob) self->setState(TraktLinkState::linkedAs(self->m_blob->username));
}

QCoro::Task<> TraktAuth::persist(TraktTokenBlob blob)
{
    // The blob is taken into memory before the write, so validToken() sees it at once.
    m_blob = blob;
    const QString key = secretKey(m_profileID);
    co_await m_secrets.write(key, blob.encode());
}

void TraktAuth::startDeviceLink()
{
    m_pollTask.cancel();
    QPointer<TraktAuth> self(this);
    const std::uint64_t generation = m_generation;
    // The task captures the generation and a QPointer rather than this, so it can notice both
    // unlinking and destruction.
    m_pollTask = plat::spawn([self, generation](plat::CancelToken cancel) -> QCoro::Task<> {
        co_await runDeviceLink(self, generation, cancel);
    });
}

void TraktAuth::cancelDeviceLink()
{
    m_pollTask.cancel();
    m_pollTask = {};
    // Only a pending state reverts; a linked account stays linked.
    if (m_state.isPending()) setState(TraktLinkState::unlinked());
}

QCoro::Task<> TraktAuth::runDeviceLink(QPointer<TraktAuth> self, std::uint64_t generation, plat::CancelToken cancel)
{
    std::optional<TraktDeviceCode> code;
    try {
        code = co_await self->m_api.deviceCode(cancel);
    } catch (const plat::CancellationError&) {
        co_return;
    } catch (const std::exception& e) {
        qCInfo(lcTrakt) << "device code request failed:" << e.what();
    }
    if (!self || cancel.isCancelled() || !self->current(generation)) co_return;
    if (!code) {
        self->setState(TraktLinkState::unlinked());
        co_return;
    }
    self->setState(TraktLinkState::pending(*code));
    co_await pollUntilDone(self, generation, *code, cancel);
}

QCoro::Task<> TraktAuth::pollUntilDone(QPointer<TraktAuth> self, std::uint64_t generation, TraktDeviceCode code,
                                       plat::CancelToken cancel)
{
    plat::Scheduler& scheduler = self->m_scheduler;
    const auto deadline = scheduler.clock().now() + std::chrono::seconds(code.expiresIn);
    // The server's interval is raised to at least minPollInterval; if that were 5 s, a server
    // interval of 1 s would poll every 5 s.
    auto interval =
        std::max<std::chrono::milliseconds>(std::chrono::seconds(code.interval), self->m_timings.minPollInterval);
    using O = TraktDevicePoll::Outcome;
    while (!cancel.isCancelled() && scheduler.clock().now() < deadline) {
        co_await plat::sleep(interval, cancel, scheduler);
        if (!self || cancel.isCancelled() || !self->current(generation)) co_return;
        std::optional<TraktDevicePoll> poll;
        try {
            poll = co_await self->m_api.pollDeviceToken(code.deviceCode, cancel);
        } catch (const std::exception&) {
            // An odd answer or a network hiccup: keep polling until the deadline.
        }
        if (!self || cancel.isCancelled() || !self->current(generation)) co_return;
        if (!poll || poll->outcome == O::pending) continue;
        if (poll->outcome == O::slowDown) {
            // Each slowDown adds a second for the rest of the loop: 5 s becomes 6 s, then 7 s.
            interval += std::chrono::seconds(1);
            continue;
        }
        if (poll->outcome == O::authorized && poll->tokens) {
            co_await completeLink(self, generation, *poll->tokens, cancel);
            co_return;
        }
        // invalidCode, expired, denied, or authorized without tokens all end the attempt as
        // unlinked.
        self->setState(TraktLinkState::unlinked());
        co_return;
    }
    // The deadline passed without a final answer; only a still-pending state reverts.
    if (self && self->current(generation) && self->m_state.isPending()) self->setState(TraktLinkState::unlinked());
}

QCoro::Task<> TraktAuth::completeLink(QPointer<TraktAuth> self, std::uint64_t generation, TraktTokenResponse tokens,
                                      plat::CancelToken cancel)
{
    QString username;
    try {
        username = (co_await self->m_api.me(tokens.accessToken, cancel)).username;
    } catch (const std::exception&) {
        // Linked without a name.
    }
    if (!self || cancel.isCancelled() || !self->current(generation)) co_return;
    const auto blob = TraktTokenBlob::from(tokens, username, plat::epochMs(self->m_scheduler.clock()));
    // The state turns linked before the write is awaited, and onLinked runs only after the write,
    // and only if no unlink came in between.
    self->setState(TraktLinkState::linkedAs(username));
    co_await self->persist(blob);
    if (self && self->current(generation) && self->onLinked) self->onLinked();
}

void TraktAuth::unlink()
{
    const auto blob = m_blob;
    forgetTokens();
    m_blob.reset();
    // The blob was copied before the reset above; the revoke is started but not awaited, and
    // neither is the secret removal.
    if (blob) m_api.revoke(blob->accessToken);
    m_secrets.remove(secretKey(m_profileID));
    setState(TraktLinkState::unlinked());
}

QCoro::Task<> TraktAuth::wipeProfile(QString profileID)
{
    QPointer<TraktAuth> self(this);
    // Only the active profile's in-memory state is cleared; the named profile's stored blob is
    // read, revoked and removed either way.
    if (profileID == m_profileID) {
        forgetTokens();
        m_blob.reset();
        setState(TraktLinkState::unlinked());
    }
    const QString key = secretKey(profileID);
    const auto bytes = co_await m_secrets.read(key);
    // Only destruction stops the wipe; a generation change does not, since the key belongs to the
    // named profile.
    if (!self) co_return;
    if (const auto blob = bytes ? TraktTokenBlob::decode(*bytes) : std::nullopt) m_api.revoke(blob->accessToken);
    co_await m_secrets.remove(key);
}

bool TraktAuth::refreshDue(const TraktTokenBlob& blob, std::int64_t nowMs) const
{
    // Refreshing within a fixed seven days of the expiry would refresh on every call once tokens
    // live a week or less; half the token's life bounds it for short-lived tokens.
    const std::int64_t life = blob.expiresAt - blob.updatedAt;
    // Example: with a 7-day window, tokens living 2 days shrink the window to 1 day; a blob with
    // no positive life keeps the full window.
    std::int64_t window = m_timings.refreshWindow.count();
    if (life > 0) window = std::min(window, life / 2);
    return blob.expiresAt - nowMs <= window;
}

QCoro::Task<QString> TraktAuth::validToken(bool forceRefresh)
{
    if (!m_blob) throw TraktError::unauthorized();
    if (!forceRefresh && !refreshDue(*m_blob, plat::epochMs(m_scheduler.clock())))
        co_return QString(m_blob->accessToken); // a copy: QCoro moves from an lvalue

    QPointer<TraktAuth> self(this);
    std::shared_ptr<RefreshFlight> flight = m_refresh;
    // Callers arriving during a refresh join the flight already stored in m_refresh instead of
    // starting another.
    if (!flight) flight = startRefresh(*m_blob);
    co_await flight->task.finished();
    // Cleared only if it is still this flight, since forgetTokens() or a later refresh may have
    // replaced it.
    if (self && self->m_refresh == flight) self->m_refresh.reset();
    if (flight->error) std::rethrow_exception(flight->error);
    co_return QString(flight->result->accessToken);
}

std::shared_ptr<TraktAuth::RefreshFlight> TraktAuth::startRefresh(const TraktTokenBlob& blob)
{
    auto flight = std::make_shared<RefreshFlight>();
    QPointer<TraktAuth> self(this);
    const std::uint64_t generation = m_generation;
    flight->task = plat::spawn([self, generation, blob, flight](plat::CancelToken cancel) -> QCoro::Task<> {
        try {
            if (!self) throw TraktError::unauthorized();
            flight->result = co_await refreshBlob(self, generation, blob, cancel);
        } catch (...) {
            // Every exception, cancellation included, is stored, so each waiter rethrows the same
            // error.
            flight->error = std::current_exception();
        }
    });
    m_refresh = flight;
    return flight;
}

QCoro::Task<TraktTokenBlob> TraktAuth::refreshBlob(QPointer<TraktAuth> self, std::uint64_t generation,
                                                   TraktTokenBlob blob, plat::CancelToken cancel)
{
    std::optional<TraktTokenResponse> tokens;
    bool refused = false;
    try {
        tokens = co_await self->m_api.refresh(blob.refreshToken, cancel);
    } catch (const TraktError& e) {
        // Only unauthorized counts as a refusal; transport, rate-limit and other errors reach the
        // waiters unchanged.
        if (e.kind() != TraktError::Kind::unauthorized) throw;
        refused = true;
    }
    // A result for tokens that were forgotten in the meantime is dropped as a cancellation rather
    // than stored.
    if (!self || cancel.isCancelled() || !self->current(generation)) throw plat::CancellationError();
    // A refused refresh unlinks locally without calling revoke.
    if (refused) {
        qCInfo(lcTrakt) << "refresh refused: unlinking";
        self->forgetTokens();
        self->m_blob.reset();
        self->m_secrets.remove(secretKey(self->m_profileID));
        self->setState(TraktLinkState::unlinked());
        throw TraktError::unauthorized();
    }
    // The username comes from the old blob, not from the refresh answer.
    const auto fresh = TraktTokenBlob::from(*tokens, blob.username, plat::epochMs(self->m_scheduler.clock()));
    co_await self->persist(fresh);
    co_return fresh;
}

} // namespace vezl
