#pragma once
// StreamPrefetcher: where the player gets the add-on sources of a film or an episode.
//
// prefetch() resolves a title in the background before the user presses play and keeps the
// result (at most 8 titles, 12 sources each, fresh for 90 s, each result used once), then warms
// the first source's server. observe() answers the player with exactly one result: a fresh
// prefetched one taken out of the cache, else a lookup of its own (never stored, never waiting
// for a prefetch of the same title). A result without sources carries one of two Arabic
// messages. resolveDubbed() gives the first source of an item of the dubbed catalogue.
//
// Keys: the TMDB id (else the IMDb id), ":", the season, ":", the episode; the content type is
// not part of the key, so a film and a series with one TMDB number and no season share it.
//
// Threads: main thread only; the service's state changes only between awaits. Destroying the
// prefetcher cancels its running prefetches; observations run on their own and end when their
// handle is cancelled, without delivering anything.
#include "app/Domain/DubbedKind.h"
#include "app/Data/Streaming/HlsStreamResolveResult.h"
#include "app/Data/Streaming/StremioAddonResolver.h"
#include "app/Domain/DebridCredential.h"
#include "app/Domain/StreamAddon.h"
#include "app/Domain/StreamRequest.h"
#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/Clock.h"
#include "platform/Dispatch/TaskHandle.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace vezl {

class StreamWarmup;

class StreamPrefetcher {
public:
    // The installed add-ons to ask (the container gives the enabled Stremio ones, in stored
    // order). Called on the main thread at the start of each lookup.
    using AddonProvider = std::function<std::vector<StreamAddon>()>;
    using Delivery = std::function<void(HlsStreamResolveResult)>;

    struct Timings {
        std::chrono::milliseconds freshFor{std::chrono::seconds(90)};
    };
    static constexpr std::size_t maxEntries = 8;

    static const QString noAddonMessage;  // "أضِف إضافة بث لتشغيل هذا العنوان"
    static const QString notFoundMessage; // "لم يعثر أي إضافة على مصدر لهذا العنوان"

    // `warmup` may be null (no warm-up); it and the clock must outlive the prefetcher.
    StreamPrefetcher(StremioAddonResolver resolver, AddonProvider addonProvider, StreamWarmup* warmup,
                     const plat::Clock& clock, Timings timings);
    StreamPrefetcher(StremioAddonResolver resolver, AddonProvider addonProvider, StreamWarmup* warmup,
                     const plat::Clock& clock = plat::Clock::system());
    ~StreamPrefetcher();
    StreamPrefetcher(const StreamPrefetcher&) = delete;
    StreamPrefetcher& operator=(const StreamPrefetcher&) = delete;

    // Returns at once. Does nothing without an IMDb id, while a fresh result for the key is
    // kept, or while a prefetch of the key runs.
    void prefetch(const StreamRequest& request);

    // Delivers one result to `deliver` on a later turn of the main loop, unless the returned
    // handle is cancelled first (which also cancels the lookup). The credentials and the height
    // do not change the result; debrid add-ons take their tokens from the resolver.
    plat::TaskHandle observe(const StreamRequest& request, const std::vector<DebridCredential>& debridCredentials,
                             std::optional<int> maxHeight, Delivery deliver);

    // The first source of "movie" atoons:<slug>:<seriesId> or "series"
    // atoons:<slug>:<seriesId>:<ep>; nothing when no add-on has one. Uses no cache.
    QCoro::Task<std::optional<HlsStreamSource>> resolveDubbed(QString slug, QString seriesId, QString ep,
                                                              DubbedKind kind, plat::CancelToken token = {}) const;

    static QString key(const StreamRequest& request);

    // What is kept, oldest store first; and which keys are being prefetched.
    QStringList cachedKeys() const;
    bool isInFlight(const QString& key) const { return m_inFlight.count(key) != 0; }

private:
    struct Cached {
        HlsStreamResolveResult result;
        plat::Clock::TimePoint ts;
    };

    bool isFresh(const Cached& entry) const;
    void store(const QString& key, HlsStreamResolveResult result);
    std::optional<HlsStreamResolveResult> takeFresh(const QString& key);
    QCoro::Task<> runPrefetch(StreamRequest request, QString key, plat::CancelToken token);

    StremioAddonResolver m_resolver;
    AddonProvider m_addonProvider;
    StreamWarmup* m_warmup;
    const plat::Clock& m_clock;
    const Timings m_timings;
    std::map<QString, Cached> m_cache;
    QStringList m_cacheOrder;
    std::set<QString> m_inFlight;
    plat::CancelToken m_lifetime; // cancelled by the destructor; every prefetch task holds a child
};

} // namespace vezl
