#pragma once
// What the subtitle services' clients share on the wire: the sessions' time-outs, the browser
// User-Agent the sites expect, GETs that give a 200 answer's body or nothing, strict query
// escaping and host checks. Call on the thread with the Qt event loop (the main thread).
#include "platform/Dispatch/CancelToken.h"
#include "platform/Net/HttpClient.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace vezl::SubtitleHttp {

// The desktop browser User-Agent SubDL, SubtitleCat and the plain fetches send.
QByteArray desktopUserAgent();

// "User-Agent" with the given value, then "Accept" when one is given.
plat::HttpClient::HeaderList headers(QByteArray userAgent, QByteArray accept = {});

// A session without caches: `request` without progress and `resource` in all end a request.
plat::HttpClient::Options sessionOptions(std::chrono::milliseconds request, std::chrono::milliseconds resource);

// One GET; the body of a whole 200 answer of at most maxBytes, else absent (failures are
// logged at debug level with the URL redacted). Cancelling the token ends it as absent.
QCoro::Task<std::optional<QByteArray>> get(std::shared_ptr<plat::HttpClient> http, QUrl url,
                                           plat::HttpClient::HeaderList headers, qint64 maxBytes,
                                           plat::CancelToken token);

// A query value escaped beyond the URL query set: "+", "&", "=" and "#" too, so a value always
// arrives as itself. Absent on text that has no UTF-8 form.
std::optional<QString> queryValue(const QString& value);

// The URL's scheme is https (any case) and its host, lower-cased, is `host` or, when
// `subdomains`, ends with "." + host. `host` is compared lower-cased.
bool isHttpsOnHost(const QUrl& url, const QString& host, bool subdomains);

// Parses absolute text strictly; absent when Qt does not take it or it has no scheme.
std::optional<QUrl> parseUrl(const QString& text);

} // namespace vezl::SubtitleHttp
