#pragma once
// StremioAddonResolver: turns a film or an episode into playable sources by asking every
// enabled Stremio add-on for "<base>/stream/<type>/<id>.json", all at once, and merging their
// lists in the order the add-ons finish. Only https streams without a torrent hash are kept;
// an address seen before is dropped (per add-on, then across add-ons); at most 12 sources
// leave. A stream's User-Agent and Referer headers come from its proxy headers and are dropped
// when they hold CR, LF or NUL.
//
// Failures are silent and local to one add-on (transport, status other than 200, a body that
// is not a stream answer): that add-on contributes nothing. Nothing is thrown or logged.
// Cancelling the token ends every request; those add-ons then contribute nothing.
//
// Add-ons generated for a debrid service keep a marker in place of their token
// (DebridAddonUrl); the token is put in from `debridCredentials` for each request, and only
// for an add-on under `debridAddonBase`. A marked add-on without a token is not asked.
//
// Threads: build and call on the main thread. Copies share one HTTP session; a call in flight
// keeps what it needs alive, so the resolver may be destroyed meanwhile.
#include "app/Data/Streaming/HlsStreamSource.h"
#include "app/Domain/DebridCredential.h"
#include "app/Domain/StreamAddon.h"
#include "app/Domain/StreamRequest.h"
#include "platform/Dispatch/CancelToken.h"
#include "platform/Net/HttpClient.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

namespace vezl {

class StremioAddonResolver {
public:
    static constexpr std::size_t maxSources = 12;

    struct Environment {
        plat::HttpClient::Options http = defaultHttpOptions();
        QString userAgent;       // the application's own, sent with every request
        QString debridAddonBase; // the add-on server generated debrid add-ons live under
        std::function<std::vector<DebridCredential>()> debridCredentials; // read per request
    };

    // 12 s without progress, 12 s for a whole exchange, no cache.
    static plat::HttpClient::Options defaultHttpOptions();

    explicit StremioAddonResolver(Environment environment);

    // Empty without an IMDb id, and for a series without season and episode; else the streams
    // of "movie" <imdbId> or "series" <imdbId>:<season>:<episode>.
    QCoro::Task<std::vector<HlsStreamSource>> resolve(StreamRequest request, std::vector<StreamAddon> addons,
                                                      plat::CancelToken token = {}) const;
    // The merged sources of every enabled Stremio add-on in `addons` for a protocol type and id.
    QCoro::Task<std::vector<HlsStreamSource>> streams(QString type, QString id, std::vector<StreamAddon> addons,
                                                      plat::CancelToken token = {}) const;

    // First occurrence of each address, then at most `maxSources`.
    static std::vector<HlsStreamSource> distinctCapped(std::vector<HlsStreamSource> sources);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace vezl
