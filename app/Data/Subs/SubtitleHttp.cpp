/*
 * Builds the HTTP pieces the subtitle services' clients share. Header lists always start with a
 * User-Agent. Session options set an idle time-out and a total time-out and turn caching off. A
 * coroutine GET yields a body only for a successful 200 answer. Query values are percent-encoded
 * and then have "+", "&" and "=" escaped as well. isHttpsOnHost and parseUrl are standalone checks
 * on URLs.
 */
#include "app/Data/Subs/SubtitleHttp.h"

#include "app/Data/Subs/SubsLogging.h"
#include "platform/Log/UrlRedaction.h"
#include "platform/Net/PercentEncoding.h"

namespace vezl::SubtitleHttp {

using namespace Qt::StringLiterals;

QByteArray desktopUserAgent()
{
    return QByteArrayLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                             "Chrome/124.0.0.0 Safari/537.36");
}

// An empty accept adds no Accept header, so headers(ua) gives a one-entry list.
plat::HttpClient::HeaderList headers(QByteArray userAgent, QByteArray accept)
{
    plat::HttpClient::HeaderList list{{QByteArrayLiteral("User-Agent"), std::move(userAgent)}};
    if (!accept.isEmpty()) list.append({QByteArrayLiteral("Accept"), std::move(accept)});
    return list;
}

// request becomes idleTimeout, the time allowed without progress, and resource becomes
// totalTimeout, the limit for the whole request. Caching is switched off for the session.
plat::HttpClient::Options sessionOptions(std::chrono::milliseconds request, std::chrono::milliseconds resource)
{
    plat::HttpClient::Options options;
    options.idleTimeout = request;
    options.totalTimeout = resource;
    options.cachePolicy = plat::HttpClient::CachePolicy::none;
    return options;
}

// The token is handed to send, so cancelling ends the awaited send. A result counts only when
// response.ok() holds and the status is exactly 200. Any other outcome, such as a 204 or a 404, is
// logged at debug level through redactUrl and gives nullopt.
QCoro::Task<std::optional<QByteArray>> get(std::shared_ptr<plat::HttpClient> http, QUrl url,
                                           plat::HttpClient::HeaderList headers, qint64 maxBytes,
                                           plat::CancelToken token)
{
    plat::HttpClient::Request request;
    request.url = url;
    request.headers = std::move(headers);
    request.maxBodyBytes = maxBytes;
    const auto response = co_await http->send(std::move(request), token);
    if (response.ok() && response.status == 200) co_return response.body;
    qCDebug(lcSubsNet, "GET %s failed: %s (status %d)", qUtf8Printable(plat::redactUrl(url.toString())),
            plat::HttpClient::toString(response.failure), response.status);
    co_return std::nullopt;
}

std::optional<QString> queryValue(const QString& value)
{
    auto encoded = plat::PercentEncoding::encode(value, plat::PercentEncoding::CharacterSet::urlQueryAllowed);
    // A failed encoding is passed on as absent.
    if (!encoded) return std::nullopt;
    // These three are left literal by the query set and are escaped here so they cannot act as
    // separators. "a+b&c=d" becomes "a%2Bb%26c%3Dd".
    encoded->replace(u'+', u"%2B"_s).replace(u'&', u"%26"_s).replace(u'=', u"%3D"_s);
    return encoded;
}

// The scheme and both hosts are compared lower-cased. The subdomain test needs a dot boundary: for
// "example.com", "sub.example.com" passes and "notexample.com" fails. An empty host on either side
// is refused, so an empty wanted host cannot match any host that ends in ".".
bool isHttpsOnHost(const QUrl& url, const QString& host, bool subdomains)
{
    if (url.scheme().toLower() != u"https") return false;
    const QString actual = url.host().toLower();
    const QString wanted = host.toLower();
    if (actual.isEmpty() || wanted.isEmpty()) return false;
    return actual == wanted || (subdomains && actual.endsWith(u'.' + wanted));
}

std::optional<QUrl> parseUrl(const QString& text)
{
    // StrictMode makes QUrl refuse malformed input rather than repair it. A relative text such as
    // "/path" can parse, but it has no scheme and is refused.
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
    return url;
}

} // namespace vezl::SubtitleHttp
