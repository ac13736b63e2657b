/*
 * Turns a user-typed address into a StreamAddon. A Stremio address is completed to a manifest URL,
 * required to be https, fetched and decoded. An M3U address is only completed and checked.
 * Failures surface as AddonInstallError kinds, and a cancelled fetch as CancellationError. The
 * shared HTTP client is passed into each fetch coroutine, so it stays alive until the request
 * ends.
 */
#include "app/Data/Streaming/AddonInstaller.h"

#include "app/Data/Streaming/AddonAddress.h"
#include "app/Data/Streaming/AddonInstallError.h"
#include "app/Data/Streaming/StremioManifest.h"

#include <QUrl>

#include <utility>

namespace vezl {

namespace {

plat::HttpClient::Options withUserAgent(plat::HttpClient::Options options, const QString& userAgent)
{
    options.userAgent = userAgent.toUtf8();
    return options;
}

// The https URL of `address`, or badUrl.
QUrl requireHttps(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    // The address must parse strictly and have an https scheme and a host.
    if (!isHttpsUrl(address) || !url.isValid()) throw AddonInstallError(AddonInstallError::Kind::badUrl);
    return url;
}

QString nameOr(const std::optional<QString>& name, const QUrl& url, const QString& fallback)
{
    // The order is a non-empty given name, then the URL's host, then the fixed label.
    if (name && !name->isEmpty()) return *name;
    if (!url.host().isEmpty()) return url.host();
    return fallback;
}

QCoro::Task<StreamAddon> fetchManifest(std::shared_ptr<plat::HttpClient> http, QString address, QUrl url,
                                       plat::CancelToken token)
{
    plat::HttpClient::Request request;
    request.url = url;
    request.headers = {{"Accept", "application/json"}};
    // The response body is capped at the manifest decoder's limit.
    request.maxBodyBytes = StremioManifest::maxBodyBytes;
    const auto response = co_await http->send(std::move(request), token);
    // Cancellation is checked before the status, so it is never reported as unreachable.
    if (response.failure == plat::HttpClient::Failure::cancelled) throw plat::CancellationError();
    if (!response.ok() || response.status != 200) throw AddonInstallError(AddonInstallError::Kind::unreachable);
    const auto manifest = StremioManifest::decode(response.body);
    // A manifest that decodes but offers no streams is rejected like one that does not decode.
    if (!manifest || !manifest->offersStreams()) throw AddonInstallError(AddonInstallError::Kind::notAStremioAddon);

    StreamAddon addon;
    // Built from the completed manifest address, so typing the address with or without
    // "/manifest.json" or trailing slashes gives the same id.
    addon.id = normalizedAddonId(address);
    addon.name = nameOr(manifest->name, url, QStringLiteral("إضافة"));
    addon.url = address;
    addon.kind = StreamAddon::Kind::stremio;
    addon.enabled = true;
    addon.idPrefixes = manifest->idPrefixes;
    co_return addon;
}

} // namespace

plat::HttpClient::Options AddonInstaller::defaultHttpOptions()
{
    plat::HttpClient::Options options;
    // 12 s for both idle and total time. No caching, so each install reads the current manifest.
    options.idleTimeout = std::chrono::seconds(12);
    options.totalTimeout = std::chrono::seconds(12);
    options.cachePolicy = plat::HttpClient::CachePolicy::none;
    return options;
}

AddonInstaller::AddonInstaller(Environment environment)
    : m_http(std::make_shared<plat::HttpClient>(withUserAgent(environment.http, environment.userAgent)))
{
}

QString AddonInstaller::assumeHttps(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Empty text stays empty and fails the https check. Text that already has a scheme is kept as
    // typed, so an http address is later rejected as badUrl.
    if (trimmed.isEmpty() || trimmed.contains(QLatin1String("://"))) return trimmed;
    return QStringLiteral("https://") + trimmed;
}

QString AddonInstaller::manifestUrl(const QString& url)
{
    QString address = assumeHttps(url);
    // The suffix check ignores case. Otherwise trailing slashes are dropped before
    // "/manifest.json" is appended, so no double slash appears.
    if (address.toLower().endsWith(QLatin1String("manifest.json"))) return address;
    while (address.endsWith(u'/')) address.chop(1);
    return address + QStringLiteral("/manifest.json");
}

QCoro::Task<StreamAddon> AddonInstaller::resolveStremio(QString url, plat::CancelToken token) const
{
    const QString address = manifestUrl(url);
    const QUrl parsed = requireHttps(address);
    co_return co_await fetchManifest(m_http, address, parsed, token);
}

StreamAddon AddonInstaller::resolveM3U(const QString& url, const std::optional<QString>& name)
{
    const QString address = assumeHttps(url);
    const QUrl parsed = requireHttps(address);
    // No request is made for an M3U add-on; only the address is checked.
    StreamAddon addon;
    addon.id = normalizedAddonId(address);
    addon.name = nameOr(name, parsed, QStringLiteral("قنوات مباشرة"));
    addon.url = address;
    addon.kind = StreamAddon::Kind::m3u;
    addon.enabled = true;
    return addon;
}

} // namespace vezl
