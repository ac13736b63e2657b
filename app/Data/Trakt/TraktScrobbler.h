#pragma once
// TraktScrobbler: tells Trakt live what is being watched: "start" when playback runs, "pause"
// when it pauses, "stop" when it ends or the player closes or switches source, each with the
// watched percentage (clamped to 0...100). One session at a time; nothing at all while no
// account is linked. Every call returns at once; the request runs as a main-thread task whose
// failures are dropped, except that a refused token is refreshed (forced) and the scrobble sent
// once more.
//
// Sessions:   idle --start--> started --pause--> paused --start--> started
//             started/paused --stop--> idle (context and cached episode reference cleared)
// A start for the same context while started sends nothing; a start for another context
// replaces the session without a stop for the old one.
//
// Threads: the main thread only.
#include "app/Data/Trakt/TraktAPI.h"
#include "app/Data/Trakt/TraktAuth.h"
#include "app/Data/Trakt/TraktScrobbleBody.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace vezl {

class TraktScrobbler : public QObject {
    Q_OBJECT
public:
    struct Context {
        QString imdbId;                     // of the film, or of the series; may be empty
        std::optional<std::int64_t> tmdbId; // of the film, or of the series
        QString type;                       // "movie"; anything else is an episode
        std::optional<std::int64_t> season;
        std::optional<std::int64_t> episode;
        bool operator==(const Context&) const = default;
    };

    enum class SessionState { idle, started, paused };

    using EpisodeRefResolver = std::function<QCoro::Task<std::optional<TraktScrobbleBody::EpisodeRef>>(Context)>;

    TraktScrobbler(TraktAPI& api, TraktAuth& auth, QObject* parent = nullptr);

    void start(const Context& ctx, double pct);
    void pause(double pct);
    void stop(double pct);

    SessionState state() const { return m_state; }
    const std::optional<Context>& context() const { return m_context; }
    const std::optional<TraktScrobbleBody::EpisodeRef>& cachedEpisodeRef() const { return m_cachedEpisodeRef; }

    // Finds an episode's own ids when the catalogue renumbers it; installed by the service.
    EpisodeRefResolver episodeRefResolver;

private:
    static double clamp(double pct);
    void send(TraktAPI::ScrobbleAction action, Context ctx, double pct,
              std::optional<TraktScrobbleBody::EpisodeRef> preset);
    static QCoro::Task<> sendTask(QPointer<TraktScrobbler> self, TraktAPI::ScrobbleAction action, Context ctx,
                                  double pct, std::optional<TraktScrobbleBody::EpisodeRef> preset);
    static QCoro::Task<std::optional<TraktScrobbleBody>> buildBody(QPointer<TraktScrobbler> self, Context ctx,
                                                                   double pct,
                                                                   std::optional<TraktScrobbleBody::EpisodeRef> preset);

    TraktAPI& m_api;
    TraktAuth& m_auth;
    std::optional<Context> m_context;
    SessionState m_state = SessionState::idle;
    std::optional<TraktScrobbleBody::EpisodeRef> m_cachedEpisodeRef;
};

} // namespace vezl
