/*
 * Sends one catalogue GET and returns the body of the first status-200 answer. The URL, query and
 * headers are built once, then the same request is sent up to three times. Configuration and the
 * HTTP session sit in a State that each fetch coroutine holds by shared_ptr, so a call in flight
 * keeps them alive after the client is gone.
 */
#include "app/Data/Tmdb/TmdbClient.h"

#include "app/Data/Tmdb/TmdbHttpError.h"
#include "app/Data/Tmdb/TmdbTransportError.h"

#include "platform/Dispatch/Sleep.h"
#include "platform/Log/UrlRedaction.h"
#include "platform/Net/PercentEncoding.h"

#include <QLoggingCategory>
#include <QStandardPaths>
#include <QUrl>

#include <chrono>
#include <variant>

namespace vezl {

namespace {

Q_LOGGING_CATEGORY(lcTmdb, "vezl.tmdb")

constexpr int kMaxAttempts = 3;
// The pause grows with the attempt: 350 ms after the first failure and 700 ms after the second. No
// pause follows the third, because the loop throws then.
constexpr std::chrono::milliseconds kBackoffStep{350};

// Query components keep the characters a query allows, except the three that would change
// its meaning inside a value: "+" (read as a space by many servers), "&" and "=".
std::optional<QString> encodeQueryComponent(const QString& text)
{
    // The encoder gives nothing for text it cannot encode. The three replacements run afterwards,
    // so "R&B" leaves as "R%26B".
    auto encoded = plat::PercentEncoding::encode(text, plat::PercentEncoding::CharacterSet::urlQueryAllowed);
    if (!encoded) return std::nullopt;
    encoded->replace(u'+', QLatin1String("%2B"));
    encoded->replace(u'&', QLatin1String("%26"));
    encoded->replace(u'=', QLatin1String("%3D"));
    return encoded;
}

// Only 429 and 5xx answers are retried; a 404, for example, fails on the first attempt.
bool isRetryableStatus(std::int64_t status) { return status == 429 || (status >= 500 && status <= 599); }

} // namespace

// Everything here is fixed at construction except the session, which every concurrent fetch
// shares.
struct TmdbClient::State {
    State(QString token, QString proxyBaseUrl, QString language, Environment environment)
        : token(std::move(token))
        , proxyBaseUrl(std::move(proxyBaseUrl))
        , defaultLanguage(std::move(language))
        , apiBaseUrl(std::move(environment.apiBaseUrl))
        , http(std::move(environment.http))
        , scheduler(environment.scheduler ? environment.scheduler : &plat::Scheduler::system())
    {
    }

    const QString token;
    const QString proxyBaseUrl;
    const QString defaultLanguage;
    const QString apiBaseUrl;
    plat::HttpClient http;
    plat::Scheduler* const scheduler;
};

plat::HttpClient::Options TmdbClient::defaultHttpOptions()
{
    plat::HttpClient::Options options;
    options.idleTimeout = std::chrono::seconds(15);
    options.totalTimeout = std::chrono::seconds(30);
    options.cachePolicy = plat::HttpClient::CachePolicy::protocol;
    options.cacheDirectory = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/tmdb-http";
    // 64 MiB is 67,108,864 bytes; the long long literal keeps the product 64-bit.
    options.cacheBytes = 64ll * 1024 * 1024;
    // A home feed starts some twenty requests at once, and Qt sends only part of a burst to
    // one host per manager before earlier answers come back.
    options.connectionsPerHost = 48;
    return options;
}

TmdbClient::TmdbClient(QString token, QString proxyBaseUrl, QString language)
    : TmdbClient(std::move(token), std::move(proxyBaseUrl), std::move(language), Environment{})
{
}

TmdbClient::TmdbClient(QString token, QString proxyBaseUrl, QString language, Environment environment)
    : m_state(std::make_shared<State>(std::move(token), std::move(proxyBaseUrl), std::move(language),
                                      std::move(environment)))
{
}

TmdbClient::~TmdbClient() = default;

const QString& TmdbClient::defaultLanguage() const { return m_state->defaultLanguage; }

QCoro::Task<QByteArray> TmdbClient::fetch(std::shared_ptr<State> state, QString path, Params params, Language language,
                                          plat::CancelToken token)
{
    // Kept before the leading slash is stripped, so TmdbHttpError reports the path exactly as the
    // caller gave it.
    const QString callerPath = path;
    std::optional<QString> languageTag;
    switch (language.kind()) {
    case Language::Kind::byDefault: languageTag = state->defaultLanguage; break;
    case Language::Kind::none: break;
    case Language::Kind::tag: languageTag = language.tagText(); break;
    }

    // One slash is dropped so that base "…/3" and "/movie/5" join as "…/3/movie/5". A second
    // leading slash would survive.
    if (path.startsWith(u'/')) path.remove(0, 1);
    // A non-empty proxy base replaces the API base entirely.
    const QString base = state->proxyBaseUrl.isEmpty() ? state->apiBaseUrl : state->proxyBaseUrl;
    QUrl url(base + u'/' + path, QUrl::StrictMode);
    // A URL with no host fails here, before anything is sent.
    if (!url.isValid() || url.host().isEmpty()) {
        throw TmdbTransportError(plat::HttpClient::Failure::badUrl, QStringLiteral("catalogue address is not valid"));
    }

    QStringList items;
    // If the name or value of any item fails to encode, the whole call throws; a partial query is
    // never sent.
    auto addItem = [&items](const QString& name, const QString& value) {
        const auto n = encodeQueryComponent(name);
        const auto v = encodeQueryComponent(value);
        if (!n || !v) {
            throw TmdbTransportError(plat::HttpClient::Failure::badUrl,
                                     QStringLiteral("query text is not valid Unicode"));
        }
        items.append(*n + u'=' + *v);
    };
    // The language goes first, then the params in the map's name order. An absent value is
    // skipped, while an empty one is sent as "name=".
    if (languageTag) addItem(QStringLiteral("language"), *languageTag);
    for (const auto& [name, value] : params) {
        if (value) addItem(name, *value);
    }
    // With no items, no query is set, so the URL carries no "?".
    if (!items.isEmpty()) url.setQuery(items.join(u'&'), QUrl::StrictMode);
    if (!url.isValid()) {
        throw TmdbTransportError(plat::HttpClient::Failure::badUrl, QStringLiteral("catalogue address is not valid"));
    }

    plat::HttpClient::Request request;
    request.url = url;
    request.headers.append({QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")});
    if (state->proxyBaseUrl.isEmpty() && !state->token.isEmpty()) {
        request.headers.append({QByteArrayLiteral("Authorization"), "Bearer " + state->token.toUtf8()});
    }
    // Log lines use this redacted form, not the request URL.
    const QString logUrl = plat::redactUrl(url.toString());

    for (int attempt = 0;; ++attempt) {
        const plat::HttpClient::Response response = co_await state->http.send(request, token);
        // The error starts as the transport failure and is replaced only for a non-200 status.
        // Both branches can then share the same logging and throw.
        std::variant<TmdbTransportError, TmdbHttpError> error =
            TmdbTransportError(response.failure, response.errorText);
        bool retryable = false;
        if (!response.ok()) {
            // A cancelled failure counts as cancellation only when this call's token was
            // cancelled. Otherwise it is handled as an ordinary transport error.
            if (response.failure == plat::HttpClient::Failure::cancelled && token.isCancelled()) {
                throw plat::CancellationError();
            }
            retryable = std::get<TmdbTransportError>(error).isRetryable();
        } else if (response.status != 200) {
            error = TmdbHttpError(response.status, callerPath);
            retryable = isRetryableStatus(response.status);
        } else {
            co_return response.body;
        }

        const char* reason = std::visit([](const auto& e) { return e.what(); }, error);
        // With kMaxAttempts at 3, attempt 2 is the last one. A failure that cannot be retried ends
        // the loop at once.
        if (attempt + 1 >= kMaxAttempts || !retryable) {
            qCInfo(lcTmdb).noquote() << "request to" << logUrl << "failed:" << reason;
            // Throwing inside the visitor keeps the concrete type, so callers can catch
            // TmdbHttpError and TmdbTransportError separately.
            std::visit([](const auto& e) { throw e; }, error);
        }
        qCDebug(lcTmdb).noquote() << "request to" << logUrl << "failed:" << reason << "- trying again";
        // A pause cut short by cancellation is not an error here: the next send reports it.
        co_await plat::sleep(kBackoffStep * (attempt + 1), token, *state->scheduler);
    }
}

} // namespace vezl
