/*
 * Implements the scrobble session. start, pause and stop update the context and state at once;
 * send then spawns a coroutine that builds the body and posts it. The coroutine holds only a
 * QPointer and re-checks it after each await, so it ends quietly once the scrobbler is destroyed.
 * An episode reference found by episodeRefResolver is cached for the running session, and stop
 * hands it over after clearing the session.
 */
#include "app/Data/Trakt/TraktScrobbler.h"

#include "app/Data/Trakt/TraktError.h"
#include "app/Data/Trakt/TraktLogging.h"

#include "platform/Dispatch/Spawn.h"

#include <cmath>

namespace vezl {

TraktScrobbler::TraktScrobbler(TraktAPI& api, TraktAuth& auth, QObject* parent)
    : QObject(parent)
    , m_api(api)
    , m_auth(auth)
{
}

// NaN and values at or below 0 become 0, and values above 100 become 100. Examples: 134.2 gives
// 100, -3 gives 0, and NaN gives 0 because NaN > 0 is false.
double TraktScrobbler::clamp(double pct)
{
    if (!(pct > 0)) return 0;
    return pct > 100 ? 100 : pct;
}

void TraktScrobbler::start(const Context& ctx, double pct)
{
    if (!m_auth.state().isLinked()) return;
    if (ctx.imdbId.isEmpty() && !ctx.tmdbId) return;
    // For the same context while paused, execution falls through and start is sent again. A new
    // context drops the cached episode reference, which belonged to the old item.
    if (m_context == ctx) {
        if (m_state == SessionState::started) return;
    } else {
        m_context = ctx;
        m_cachedEpisodeRef.reset();
    }
    m_state = SessionState::started;
    send(TraktAPI::ScrobbleAction::start, ctx, clamp(pct), std::nullopt);
}

void TraktScrobbler::pause(double pct)
{
    if (!m_auth.state().isLinked()) return;
    // Only a started session can pause; a pause while paused or idle sends nothing.
    if (!m_context || m_state != SessionState::started) return;
    m_state = SessionState::paused;
    send(TraktAPI::ScrobbleAction::pause, *m_context, clamp(pct), std::nullopt);
}

void TraktScrobbler::stop(double pct)
{
    if (!m_auth.state().isLinked()) return;
    // Stop is accepted from both started and paused. The context and cached reference are taken
    // out before sending, so a following start opens a fresh session while this request still
    // carries the old item.
    if (!m_context || m_state == SessionState::idle) return;
    m_state = SessionState::idle;
    const Context ctx = *std::exchange(m_context, std::nullopt);
    const auto preset = std::exchange(m_cachedEpisodeRef, std::nullopt);
    send(TraktAPI::ScrobbleAction::stop, ctx, clamp(pct), preset);
}

void TraktScrobbler::send(TraktAPI::ScrobbleAction action, Context ctx, double pct,
                          std::optional<TraktScrobbleBody::EpisodeRef> preset)
{
    // The spawned task captures a guarded pointer and copies of every argument, not `this` or
    // references.
    QPointer<TraktScrobbler> self(this);
    plat::spawn(
        [self, action, ctx, pct, preset]() -> QCoro::Task<> { co_await sendTask(self, action, ctx, pct, preset); });
}

QCoro::Task<> TraktScrobbler::sendTask(QPointer<TraktScrobbler> self, TraktAPI::ScrobbleAction action, Context ctx,
                                       double pct, std::optional<TraktScrobbleBody::EpisodeRef> preset)
{
    if (!self) co_return;
    const auto body = co_await buildBody(self, ctx, pct, preset);
    if (!self || !body) co_return;
    // An unauthorized error earns one retry with a forced token refresh; any other failure is
    // logged and dropped.
    bool refused = false;
    try {
        const QString token = co_await self->m_auth.validToken(false);
        if (!self) co_return;
        co_await self->m_api.scrobble(action, *body, token);
    } catch (const TraktError& e) {
        refused = e.kind() == TraktError::Kind::unauthorized;
        if (!refused) qCDebug(lcTrakt) << "scrobble dropped:" << e.what();
    } catch (const std::exception& e) {
        qCDebug(lcTrakt) << "scrobble dropped:" << e.what();
    }
    if (!refused || !self) co_return;
    // Failures of the retry, including a second refusal, are only logged.
    try {
        const QString token = co_await self->m_auth.validToken(true);
        if (!self) co_return;
        co_await self->m_api.scrobble(action, *body, token);
    } catch (const std::exception& e) {
        qCDebug(lcTrakt) << "scrobble dropped after refresh:" << e.what();
    }
}

QCoro::Task<std::optional<TraktScrobbleBody>>
TraktScrobbler::buildBody(QPointer<TraktScrobbler> self, Context ctx, double pct,
                          std::optional<TraktScrobbleBody::EpisodeRef> preset)
{
    TraktIds ids;
    if (!ctx.imdbId.isEmpty()) ids.imdb = ctx.imdbId;
    ids.tmdb = ctx.tmdbId;
    TraktScrobbleBody body;
    body.progress = pct;
    // A film needs only its ids. An episode without both season and number yields no body, and
    // nothing is sent.
    if (ctx.type == u"movie") {
        body.movie = TraktScrobbleBody::MediaRef{ids};
        co_return body;
    }
    if (!ctx.season || !ctx.episode) co_return std::nullopt;
    // stop passes the reference cached during the session, which skips a second resolve.
    if (preset) {
        body.episode = preset;
        co_return body;
    }
    if (self->episodeRefResolver) {
        const auto resolved = co_await self->episodeRefResolver(ctx);
        if (!self) co_return std::nullopt;
        if (resolved) {
            // The resolve may finish after a stop or a context switch, so the result is cached
            // only while this same context is still started or paused.
            if (self->m_state != SessionState::idle && self->m_context == ctx) self->m_cachedEpisodeRef = resolved;
            body.episode = resolved;
            co_return body;
        }
    }
    // This is the fallback when no resolver is installed or it finds nothing: the show is
    // referenced by its ids, and the episode by its season and number alone.
    body.show = TraktScrobbleBody::MediaRef{ids};
    body.episode = TraktScrobbleBody::EpisodeRef{ctx.season, ctx.episode, std::nullopt};
    co_return body;
}

} // namespace vezl
