/*
 * Hands the player add-on sources, either from a small cache filled by background prefetches or
 * from a lookup of its own. prefetch spawns runPrefetch, which resolves, trims with
 * distinctCapped, stores under key and warms the first source. observe tries takeFresh first; that
 * call removes the entry, so a prefetched result is used once. Otherwise observe spawns lookUp
 * with copies of the resolver and the provider, so the task never touches this object. m_cache,
 * m_cacheOrder and m_inFlight are the state these calls share.
 */
#include "app/Data/Streaming/StreamPrefetcher.h"

#include "app/Data/Streaming/StreamWarmup.h"
#include "platform/Dispatch/Spawn.h"

#include <algorithm>
#include <utility>

namespace vezl {

const QString StreamPrefetcher::noAddonMessage = QStringLiteral("أضِف إضافة بث لتشغيل هذا العنوان");
const QString StreamPrefetcher::notFoundMessage = QStringLiteral("لم يعثر أي إضافة على مصدر لهذا العنوان");

namespace {

bool hasStremioAddon(const std::vector<StreamAddon>& addons)
{
    return std::any_of(addons.begin(), addons.end(), [](const StreamAddon& addon) {
        return addon.enabled && addon.kind == StreamAddon::Kind::stremio;
    });
}

HlsStreamResolveResult resultOf(std::vector<HlsStreamSource> sources)
{
    // An empty list gets the not-found message. A non-empty one goes through distinctCapped and
    // carries no message.
    if (sources.empty()) return {{}, StreamPrefetcher::notFoundMessage};
    return {StremioAddonResolver::distinctCapped(std::move(sources)), std::nullopt};
}

QCoro::Task<> deliverCached(HlsStreamResolveResult result, StreamPrefetcher::Delivery deliver, plat::CancelToken token)
{
    if (!token.isCancelled()) deliver(std::move(result));
    co_return;
}

QCoro::Task<> lookUp(StremioAddonResolver resolver, StreamPrefetcher::AddonProvider provider, StreamRequest request,
                     StreamPrefetcher::Delivery deliver, plat::CancelToken token)
{
    if (token.isCancelled()) co_return;
    auto addons = provider();
    // Without an enabled add-on of the stremio kind, the lookup ends at once with the no-add-on
    // message and never calls the resolver.
    if (!hasStremioAddon(addons)) {
        deliver({{}, StreamPrefetcher::noAddonMessage});
        co_return;
    }
    auto sources = co_await resolver.resolve(std::move(request), std::move(addons), token);
    // After cancellation nothing is delivered, so a cancelled handle ends silently.
    if (token.isCancelled()) co_return;
    deliver(resultOf(std::move(sources)));
}

QString optionalNumber(const std::optional<std::int64_t>& number)
{
    return number ? QString::number(*number) : QString();
}

} // namespace

StreamPrefetcher::StreamPrefetcher(StremioAddonResolver resolver, AddonProvider addonProvider, StreamWarmup* warmup,
                                   const plat::Clock& clock, Timings timings)
    : m_resolver(std::move(resolver))
    , m_addonProvider(std::move(addonProvider))
    , m_warmup(warmup)
    , m_clock(clock)
    , m_timings(timings)
{
}

StreamPrefetcher::StreamPrefetcher(StremioAddonResolver resolver, AddonProvider addonProvider, StreamWarmup* warmup,
                                   const plat::Clock& clock)
    : StreamPrefetcher(std::move(resolver), std::move(addonProvider), warmup, clock, Timings{})
{
}

StreamPrefetcher::~StreamPrefetcher() { m_lifetime.cancel(); }

QString StreamPrefetcher::key(const StreamRequest& request)
{
    // For tmdbId 42, season 1 and no episode, the key is "42:1:". Without a TMDB id, the IMDb id
    // takes its place.
    const QString title = request.tmdbId ? QString::number(*request.tmdbId) : request.imdbId;
    return title + u':' + optionalNumber(request.season) + u':' + optionalNumber(request.episode);
}

QStringList StreamPrefetcher::cachedKeys() const { return m_cacheOrder; }

bool StreamPrefetcher::isFresh(const Cached& entry) const { return m_clock.now() - entry.ts < m_timings.freshFor; }

void StreamPrefetcher::store(const QString& key, HlsStreamResolveResult result)
{
    m_cache[key] = Cached{std::move(result), m_clock.now()};
    // Storing a key again moves it to the end. Past maxEntries the oldest key is dropped from both
    // containers, so with 8 kept, a ninth key evicts the first.
    m_cacheOrder.removeAll(key);
    m_cacheOrder.append(key);
    while (std::size_t(m_cacheOrder.size()) > maxEntries) m_cache.erase(m_cacheOrder.takeFirst());
}

std::optional<HlsStreamResolveResult> StreamPrefetcher::takeFresh(const QString& key)
{
    const auto entry = m_cache.find(key);
    // A stale entry stays in place here; it is overwritten by the next store of its key or dropped
    // by eviction.
    if (entry == m_cache.end() || !isFresh(entry->second)) return std::nullopt;
    auto result = std::move(entry->second.result);
    m_cache.erase(entry);
    m_cacheOrder.removeAll(key);
    return result;
}

void StreamPrefetcher::prefetch(const StreamRequest& request)
{
    if (request.imdbId.isEmpty()) return;
    const QString k = key(request);
    if (const auto entry = m_cache.find(k); entry != m_cache.end() && isFresh(entry->second)) return;
    // insert yields false when the key is already running, so two prefetches of one title never
    // overlap.
    if (!m_inFlight.insert(k).second) return;
    plat::spawn([this, request, k, token = m_lifetime.child()] { return runPrefetch(request, k, token); });
}

QCoro::Task<> StreamPrefetcher::runPrefetch(StreamRequest request, QString key, plat::CancelToken token)
{
    // `this` may be gone whenever the token is cancelled: check before every use.
    if (token.isCancelled()) co_return;
    auto addons = m_addonProvider();
    auto sources = co_await m_resolver.resolve(std::move(request), std::move(addons), token);
    if (token.isCancelled()) co_return;
    // The key leaves m_inFlight only after the cancellation check, because a cancelled token means
    // this object may already be destroyed.
    m_inFlight.erase(key);
    // An empty result is not stored, so observe falls back to its own lookup for that title.
    if (sources.empty()) co_return;
    auto kept = StremioAddonResolver::distinctCapped(std::move(sources));
    const QString first = kept.front().url;
    store(key, {std::move(kept), std::nullopt});
    if (m_warmup) m_warmup->warm(first);
}

plat::TaskHandle StreamPrefetcher::observe(const StreamRequest& request, const std::vector<DebridCredential>&,
                                           std::optional<int>, Delivery deliver)
{
    if (auto cached = takeFresh(key(request))) {
        // Even a cached result is delivered from a spawned task, so delivery comes on a later turn
        // and a cancelled handle suppresses it.
        return plat::spawn([result = std::move(*cached), deliver](plat::CancelToken token) {
            return deliverCached(result, deliver, token);
        });
    }
    return plat::spawn([resolver = m_resolver, provider = m_addonProvider, request, deliver](plat::CancelToken token) {
        return lookUp(resolver, provider, request, deliver, token);
    });
}

QCoro::Task<std::optional<HlsStreamSource>> StreamPrefetcher::resolveDubbed(QString slug, QString seriesId, QString ep,
                                                                            DubbedKind kind,
                                                                            plat::CancelToken token) const
{
    const bool movie = kind == DubbedKind::movie;
    // For slug "s", seriesId "7" and episode "3", a series id is "atoons:s:7:3". A movie id leaves
    // out the episode.
    QString id = QStringLiteral("atoons:") + slug + u':' + seriesId;
    if (!movie) id += u':' + ep;
    // Named, not a temporary of the co_await expression: g++ 12 destroys such temporaries twice.
    QString type = movie ? QStringLiteral("movie") : QStringLiteral("series");
    auto sources = co_await m_resolver.streams(std::move(type), id, m_addonProvider(), token);
    // Only the first source is kept, in the order the resolver returned them.
    if (sources.empty()) co_return std::nullopt;
    co_return sources.front();
}

} // namespace vezl
