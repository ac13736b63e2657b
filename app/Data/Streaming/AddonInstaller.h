#pragma once
// AddonInstaller: turns a pasted address into an add-on to install. A Stremio add-on's manifest
// is fetched (one GET, no retry, 12 s) and must offer the "stream" resource; an M3U channel
// list is taken on trust without any request. Nothing is stored: the caller hands the add-on
// to the preferences store.
//
// Failures are thrown as AddonInstallError (badUrl before any request; unreachable for
// transport failures and every status but 200; notAStremioAddon for a body that is not a
// manifest with streams), and plat::CancellationError when the token is cancelled. Nothing is
// logged: a debrid add-on's address carries a token.
//
// Threads: build and call on the main thread. A call in flight keeps the HTTP session alive.
#include "app/Domain/StreamAddon.h"
#include "platform/Dispatch/CancelToken.h"
#include "platform/Net/HttpClient.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace vezl {

class AddonInstaller {
public:
    struct Environment {
        plat::HttpClient::Options http = defaultHttpOptions();
        QString userAgent; // the application's own
    };

    // 12 s for the whole request, no cache.
    static plat::HttpClient::Options defaultHttpOptions();

    explicit AddonInstaller(Environment environment);

    // The add-on behind `url` (completed to https, "/manifest.json" appended unless the address
    // already ends in "manifest.json" in any letter case).
    QCoro::Task<StreamAddon> resolveStremio(QString url, plat::CancelToken token = {}) const;
    // The channel list at `url`, named `name` when given and not empty, else after its host.
    static StreamAddon resolveM3U(const QString& url, const std::optional<QString>& name);

    // Trimmed; empty stays empty; text without "://" gets "https://" in front.
    static QString assumeHttps(const QString& text);
    // The address the manifest is fetched from.
    static QString manifestUrl(const QString& url);

private:
    std::shared_ptr<plat::HttpClient> m_http;
};

} // namespace vezl
