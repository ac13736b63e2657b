#pragma once
// TraktAPI: the one client of the Trakt REST API (version 2). One call per endpoint the
// application uses; each maps the answer's status by its own table to a result or TraktError
// (see TraktError.h). The client keeps no state beyond its credentials and HTTP session: the
// access token comes with every call, and retries, rate-limit waits and token refreshes are
// the callers' business.
//
// Every request carries "Content-Type: application/json", "trakt-api-version: 2" and
// "trakt-api-key"; the token-bearing calls add "Authorization: Bearer <token>". The client
// secret goes only into the OAuth bodies. Nothing of a token, code, secret, body or query is
// logged. A client without id or secret fails every call with emptyClientId before any I/O
// (revoke() then does nothing).
//
// Threads: build and call on the main thread (the HTTP session's). Calls may overlap. The
// client may be destroyed while calls run: they keep what they need alive.
#include "app/Data/Trakt/TraktDeviceCode.h"
#include "app/Data/Trakt/TraktDevicePoll.h"
#include "app/Data/Trakt/TraktHistoryItem.h"
#include "app/Data/Trakt/TraktLastActivities.h"
#include "app/Data/Trakt/TraktListItem.h"
#include "app/Data/Trakt/TraktPlaybackItem.h"
#include "app/Data/Trakt/TraktScrobbleBody.h"
#include "app/Data/Trakt/TraktSyncItems.h"
#include "app/Data/Trakt/TraktSyncResponse.h"
#include "app/Data/Trakt/TraktTokenResponse.h"
#include "app/Data/Trakt/TraktUser.h"

#include "platform/Dispatch/CancelToken.h"
#include "platform/Net/HttpClient.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace vezl {

class TraktAPI {
public:
    enum class ScrobbleAction { start, pause, stop };

    struct HistoryPage {
        std::vector<TraktHistoryItem> items;
        bool hasMore = false;
    };

    struct Environment {
        QString baseUrl = QStringLiteral("https://api.trakt.tv");
        plat::HttpClient::Options http = defaultHttpOptions();
    };

    // 20 s without progress, 40 s for a whole request, no cache.
    static plat::HttpClient::Options defaultHttpOptions();

    TraktAPI(QString clientId, QString clientSecret);
    TraktAPI(QString clientId, QString clientSecret, Environment environment);
    ~TraktAPI();
    TraktAPI(const TraktAPI&) = delete;
    TraktAPI& operator=(const TraktAPI&) = delete;

    bool isConfigured() const;
    const QString& clientId() const;

    using Token = plat::CancelToken;

    QCoro::Task<TraktDeviceCode> deviceCode(Token cancel = {});
    QCoro::Task<TraktDevicePoll> pollDeviceToken(QString deviceCode, Token cancel = {});
    QCoro::Task<TraktTokenResponse> refresh(QString refreshToken, Token cancel = {});
    // Never fails; returns when the request finished or failed.
    QCoro::Task<> revoke(QString token, Token cancel = {});

    QCoro::Task<TraktUser> me(QString token, Token cancel = {});
    QCoro::Task<TraktLastActivities> lastActivities(QString token, Token cancel = {});
    // The watches from `startAt` to `endAt` (both included, either open), newest first.
    QCoro::Task<HistoryPage> history(QString token, std::optional<TraktTime> startAt, int page, int limit,
                                     Token cancel = {}, std::optional<TraktTime> endAt = std::nullopt);
    QCoro::Task<TraktSyncResponse> addHistory(TraktSyncItems items, QString token, Token cancel = {});
    QCoro::Task<TraktSyncResponse> removeHistory(TraktSyncItems items, QString token, Token cancel = {});
    QCoro::Task<std::vector<TraktListItem>> watchlist(QString token, Token cancel = {});
    QCoro::Task<TraktSyncResponse> addWatchlist(TraktSyncItems items, QString token, Token cancel = {});
    QCoro::Task<TraktSyncResponse> removeWatchlist(TraktSyncItems items, QString token, Token cancel = {});
    QCoro::Task<std::vector<TraktPlaybackItem>> playback(QString token, Token cancel = {});
    QCoro::Task<> removePlayback(std::int64_t id, QString token, Token cancel = {});
    // The answer's body, undecoded (also of a 409).
    QCoro::Task<QByteArray> scrobble(ScrobbleAction action, TraktScrobbleBody body, QString token, Token cancel = {});

    // "Retry-After" as seconds: the whole text a finite decimal number, else 1.
    static double retryAfterSeconds(const std::optional<QByteArray>& header);
    // "X-Pagination-Page-Count": a signed decimal 64-bit integer, else 1 (also when absent).
    static std::int64_t pageCount(const std::optional<QByteArray>& header);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace vezl
