/*
 * Builds Wyzie search requests and runs them. The key, environment and HTTP client live in a State
 * held by shared pointer. search builds one URL per identifier, TMDB first and then IMDb, and
 * hands a copy of that pointer to runSearch. runSearch tries the URLs in turn and returns the
 * first non-empty decoded list. A failed request or an undecodable body gives nothing for that
 * URL, and running out of URLs gives an empty list.
 */
#include "app/Data/Subs/WyzieClient.h"

#include "app/Data/Subs/LenientJson.h"
#include "app/Data/Subs/SubtitleHttp.h"
#include "app/Data/Subs/SubtitleText.h"

#include <nlohmann/json.hpp>

namespace vezl {

using namespace Qt::StringLiterals;

struct WyzieClient::State {
    QString apiKey;
    Environment environment;
    std::shared_ptr<plat::HttpClient> http;
};

namespace {

QList<WyzieEntry> decodeRows(const QByteArray& body)
{
    const auto json = LenientJson::parse(body);
    // A body that is not a JSON array counts as no result.
    if (!json.is_array()) return {};
    QList<WyzieEntry> rows;
    for (const auto& element : json) {
        auto row = WyzieEntry::fromJson(element);
        // A single element that is not an object discards the whole answer, so the next identifier
        // gets tried.
        if (!row) return {};
        // Rows whose url is empty are skipped silently.
        if (!row->url.isEmpty()) rows.append(std::move(*row));
    }
    return rows;
}

QCoro::Task<QList<WyzieEntry>> runSearch(std::shared_ptr<WyzieClient::State> state, QList<QUrl> urls,
                                         plat::CancelToken token)
{
    const QByteArray userAgent = "vezl-tv v" + state->environment.appVersion.toUtf8();
    const plat::HttpClient::HeaderList headers = SubtitleHttp::headers(userAgent);
    for (const QUrl& url : urls) {
        // Cancellation is checked here only between requests; the token also travels into each
        // request.
        if (token.isCancelled()) break;
        const auto body =
            co_await SubtitleHttp::get(state->http, url, headers, state->http->options().maxBodyBytes, token);
        // Both an absent body and an empty decoded list let the next URL be tried.
        auto rows = body ? decodeRows(*body) : QList<WyzieEntry>{};
        if (!rows.isEmpty()) co_return rows;
    }
    co_return {};
}

} // namespace

plat::HttpClient::Options WyzieClient::defaultHttpOptions()
{
    return SubtitleHttp::sessionOptions(std::chrono::seconds(10), std::chrono::seconds(16));
}

WyzieClient::WyzieClient(QString apiKey)
    : WyzieClient(std::move(apiKey), Environment())
{
}

WyzieClient::WyzieClient(QString apiKey, Environment environment)
    : m_state(std::make_shared<State>())
{
    m_state->apiKey = std::move(apiKey);
    // The HTTP client is built from environment.http before the environment is moved into the
    // state.
    m_state->http = std::make_shared<plat::HttpClient>(environment.http);
    m_state->environment = std::move(environment);
}

const QString& WyzieClient::apiKey() const { return m_state->apiKey; }

std::optional<QString> WyzieClient::searchQuery(const QString& id, const WyzieSearchParams& params) const
{
    QList<std::pair<QString, QString>> items{
        {u"id"_s, id}, {u"language"_s, beforeDash(params.lang).toLower()}, {u"key"_s, m_state->apiKey}};
    // Season and episode are added only for "tv" searches that carry both, so season 2 and episode
    // 5 append "&season=2&episode=5" after the key.
    if (params.type == u"tv" && params.season && params.episode) {
        items.append({u"season"_s, QString::number(*params.season)});
        items.append({u"episode"_s, QString::number(*params.episode)});
    }
    QStringList query;
    for (const auto& [name, value] : items) {
        const auto encoded = SubtitleHttp::queryValue(value);
        // One value that cannot be encoded drops the whole query, not just that pair.
        if (!encoded) return std::nullopt;
        query.append(name + u'=' + *encoded);
    }
    return query.join(u'&');
}

QCoro::Task<QList<WyzieEntry>> WyzieClient::search(WyzieSearchParams params, plat::CancelToken token) const
{
    QStringList ids;
    if (params.tmdbId) ids.append(QString::number(*params.tmdbId));
    if (params.imdbId && !params.imdbId->isEmpty()) ids.append(*params.imdbId);
    QList<QUrl> urls;
    for (const QString& id : ids) {
        auto url = SubtitleHttp::parseUrl(m_state->environment.origin + u"/search"_s);
        const auto query = searchQuery(id, params);
        // An identifier whose URL or query fails is skipped, and the others still run.
        if (!url || !query) continue;
        url->setQuery(*query, QUrl::StrictMode);
        urls.append(*url);
    }
    // Without a key or any URL no request is sent, and the returned task yields an empty list.
    if (m_state->apiKey.isEmpty() || urls.isEmpty()) return []() -> QCoro::Task<QList<WyzieEntry>> { co_return {}; }();
    // The coroutine keeps its own copy of the state pointer, so the key, origin and HTTP client
    // live until the search ends.
    return runSearch(m_state, std::move(urls), std::move(token));
}

} // namespace vezl
