/*
 * Fetches subtitle bytes over the shared HTTP session, adding a Referer and retries for one
 * configured site, keeps a bounded cache of parsed cues, and builds the resolver's shared state.
 * All state sits behind one shared pointer, so a coroutine holding it keeps it alive while it
 * waits.
 */
#include "app/Data/Subs/SubtitleResolver.h"

#include "app/Data/Subs/SubtitleHttp.h"
#include "app/Data/Subs/SubtitleResolverState.h"

#include "platform/Dispatch/Sleep.h"

namespace vezl {

using namespace Qt::StringLiterals;

namespace SubtitleResolverSteps {

namespace {

// A host matches when it equals the domain or ends in "." plus the domain, so "xanime.example"
// does not match "anime.example". An empty domain matches nothing.
bool isAnimeSite(const SubtitleResolver::State& state, const QUrl& url)
{
    const QString domain = state.environment.animeSiteDomain.toLower();
    const QString host = url.host().toLower();
    return !domain.isEmpty() && (host == domain || host.endsWith(u'.' + domain));
}

void appendReferer(plat::HttpClient::HeaderList& headers, const QString& referer)
{
    headers.append({QByteArrayLiteral("Referer"), referer.toUtf8()});
}

} // namespace

QCoro::Task<std::optional<QByteArray>> fetchSubtitleData(StatePtr state, QString url, QByteArray accept,
                                                         plat::CancelToken token)
{
    const auto parsed = SubtitleHttp::parseUrl(url);
    if (!parsed) co_return std::nullopt;
    plat::HttpClient::Request request;
    request.url = *parsed;
    request.headers = SubtitleHttp::headers(SubtitleHttp::desktopUserAgent(), accept);
    request.maxBodyBytes = SubtitleResolver::maxSubtitleBytes;
    int attempts = 1;
    if (isAnimeSite(*state, *parsed)) {
        appendReferer(request.headers, state->environment.animeSiteReferer);
        attempts = 3;
    }
    const auto& timings = state->environment.timings;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const auto response = co_await state->session->send(request, token);
        // Only status 200 counts. Any other answer, including other 2xx codes, is a failed
        // attempt.
        if (response.ok() && response.status == 200) co_return response.body;
        // A body over the cap stays over it however often it is asked for.
        if (response.failure == plat::HttpClient::Failure::bodyTooLarge) break;
        // No pause follows the last attempt. With the default timings the pauses are 350 ms, then
        // 750 ms.
        if (attempt + 1 < attempts)
            co_await plat::sleep(timings.retryPause + attempt * timings.retryPauseStep, token, state->scheduler());
    }
    // Reached when every attempt failed or the body was over the cap.
    co_return std::nullopt;
}

} // namespace SubtitleResolverSteps

// Storing a key again moves it to the back of the order. Past maxCueKeys (16), the key at the
// front, which is the least recently stored, is evicted along with its cues.
void SubtitleResolver::State::rememberBaseCues(const QString& key, const QList<SubtitleCue>& cues)
{
    baseCueCache.insert(key, cues);
    baseCueOrder.removeAll(key);
    baseCueOrder.append(key);
    while (baseCueOrder.size() > maxCueKeys) baseCueCache.remove(baseCueOrder.takeFirst());
}

plat::HttpClient::Options SubtitleResolver::defaultHttpOptions()
{
    return SubtitleHttp::sessionOptions(std::chrono::seconds(10), std::chrono::seconds(20));
}

// Delegates with a default Environment, which has no Tesk base and no anime-site domain, so both
// of those paths stay off.
SubtitleResolver::SubtitleResolver(std::shared_ptr<SubdlClient> subdl, std::shared_ptr<WyzieClient> wyzie,
                                   std::shared_ptr<OpenSubtitlesClient> openSubtitles,
                                   std::shared_ptr<SubtitleCatClient> subcat, std::shared_ptr<EpisodeCatalog> tmdb)
    : SubtitleResolver(std::move(subdl), std::move(wyzie), std::move(openSubtitles), std::move(subcat), std::move(tmdb),
                       Environment())
{
}

SubtitleResolver::SubtitleResolver(std::shared_ptr<SubdlClient> subdl, std::shared_ptr<WyzieClient> wyzie,
                                   std::shared_ptr<OpenSubtitlesClient> openSubtitles,
                                   std::shared_ptr<SubtitleCatClient> subcat, std::shared_ptr<EpisodeCatalog> tmdb,
                                   Environment environment)
    : m_state(std::make_shared<State>())
{
    m_state->subdl = std::move(subdl);
    m_state->wyzie = std::move(wyzie);
    m_state->openSubtitles = std::move(openSubtitles);
    m_state->subcat = std::move(subcat);
    m_state->tmdb = std::move(tmdb);
    // The session is built from environment.http before the environment is moved into the state;
    // built afterwards, it would read moved-from options.
    m_state->session = std::make_shared<plat::HttpClient>(environment.http);
    m_state->environment = std::move(environment);
}

SubtitleResolver::~SubtitleResolver() = default;

std::optional<QString> SubtitleResolver::teskSubtitleEndpoint(const StreamRequest& request) const
{
    return SubtitleResolverSteps::teskSubtitleEndpoint(*m_state, request);
}

} // namespace vezl
