/*
 * Sends every Trakt request through one path. Each public call builds a Call (method, path, a
 * fixed label for logs and errors, query, body, token), and send() turns it into an HTTP request
 * on the shared State. The caller then judges the status, either with checkStandard() or with its
 * own table, before decoding the body with decode<T>(). State is held by shared_ptr and each
 * coroutine holds its own copy, so a running call keeps the credentials and HTTP client alive
 * after the TraktAPI is gone. Transport failures become TraktTransportError and cancellation
 * becomes CancellationError.
 */
#include "app/Data/Trakt/TraktAPI.h"

#include "app/Data/Trakt/TraktError.h"
#include "app/Data/Trakt/TraktJson.h"
#include "app/Data/Trakt/TraktJsonReader.h"
#include "app/Data/Trakt/TraktLogging.h"
#include "app/Data/Trakt/TraktTransportError.h"
#include "app/Domain/BoundedJson.h"

#include <QUrl>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <map>
#include <utility>

namespace vezl {

// Everything a call needs, shared between the client and every running call.
struct TraktAPI::State {
    QString clientId;
    QString clientSecret;
    QString baseUrl;
    plat::HttpClient http;

    State(QString id, QString secret, Environment environment)
        : clientId(std::move(id))
        , clientSecret(std::move(secret))
        , baseUrl(std::move(environment.baseUrl))
        , http(std::move(environment.http))
    {
        while (baseUrl.endsWith(u'/')) baseUrl.chop(1);
    }

    // Both must be non-empty; the constructor trims them first, so a secret of only spaces counts
    // as missing.
    bool configured() const { return !clientId.isEmpty() && !clientSecret.isEmpty(); }
};

namespace {

using Response = plat::HttpClient::Response;
using Query = std::vector<std::pair<QString, QString>>;
using StatePtr = std::shared_ptr<TraktAPI::State>;

// One request description. The path may carry an id while the label stays fixed, so errors and
// logs name the endpoint without it.
struct Call {
    QByteArray method;
    QString path;  // appended to the base
    QString label; // the fixed path named in errors and logs
    Query query;
    std::optional<QByteArray> body;
    std::optional<QString> token;
};

// dump() with no indent gives JSON without whitespace.
QByteArray compact(const nlohmann::json& value) { return QByteArray::fromStdString(value.dump()); }

// std::map orders the keys, so the body lists them alphabetically, e.g. client_id, client_secret,
// code.
QByteArray oauthBody(const std::map<std::string, QString>& fields)
{
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : fields) object[key] = value.toStdString();
    return compact(object);
}

QCoro::Task<Response> send(StatePtr state, Call call, plat::CancelToken cancel)
{
    // Checked before any URL is built or any I/O is done, so an unconfigured client fails every
    // call the same way.
    if (!state->configured()) throw TraktError::emptyClientId();
    QUrl url(state->baseUrl + call.path, QUrl::StrictMode);
    // StrictMode rejects malformed input instead of repairing it; a URL without a host also fails
    // here as badURL.
    if (!url.isValid() || url.host().isEmpty()) throw TraktError::badURL();
    if (!call.query.empty()) {
        QUrlQuery query;
        for (const auto& [name, value] : call.query) query.addQueryItem(name, value);
        url.setQuery(query);
    }

    plat::HttpClient::Request request;
    request.url = url;
    request.method = call.method;
    request.headers = {
        {"Content-Type", "application/json"}, {"trakt-api-version", "2"}, {"trakt-api-key", state->clientId.toUtf8()}};
    // Only token-bearing calls carry Authorization; the OAuth calls pass std::nullopt.
    if (call.token) request.headers.append({"Authorization", "Bearer " + call.token->toUtf8()});
    if (call.body) request.body = *call.body;

    Response response = co_await state->http.send(std::move(request), cancel);
    // Cancellation is told apart from other failures so callers can stop quietly rather than
    // report an error.
    if (response.failure == plat::HttpClient::Failure::cancelled) throw plat::CancellationError();
    // The failure is logged by method and label only, never by URL, query or body. Statuses such
    // as 400 or 409 still reach the callers, which check them after send().
    if (!response.ok()) {
        qCInfo(lcTrakt) << call.method << call.label << "failed:" << plat::HttpClient::toString(response.failure);
        throw TraktTransportError(response.failure, response.errorText.toStdString());
    }
    qCDebug(lcTrakt) << call.method << call.label << response.status;
    co_return response;
}

// Any 2xx counts, e.g. 201 and 204 as well as 200.
bool isSuccess(int status) { return status >= 200 && status <= 299; }

// The table shared by the token-bearing calls and the device-code request.
void checkStandard(const Response& response, const QString& label)
{
    const int status = response.status;
    // 401 and 403 both mean the token is rejected. 429 carries the server's wait, so "Retry-After:
    // 30" gives rateLimited(30). Every other non-2xx status becomes http(status, label).
    if (isSuccess(status)) return;
    if (status == 401 || status == 403) throw TraktError::unauthorized();
    if (status == 429) throw TraktError::rateLimited(TraktAPI::retryAfterSeconds(response.header("Retry-After")));
    throw TraktError::http(status, label);
}

template <typename T>
T decode(const QByteArray& body)
{
    // Parse errors from nlohmann become TraktDecodeError; errors raised while TraktJsonReader maps
    // the document to T are not caught here.
    nlohmann::json document;
    try {
        document = BoundedJson::parse(body);
    } catch (const nlohmann::json::exception&) {
        throw TraktDecodeError("the answer is not JSON");
    }
    return TraktJsonReader::document<T>(document);
}

// For token-bearing calls on a fixed path: the path doubles as the label, and there is no query.
Call tokenCall(QByteArray method, QString path, QString token, std::optional<QByteArray> body = std::nullopt)
{
    Call call{std::move(method), path, path, {}, std::move(body), std::move(token)};
    return call;
}

template <typename T>
QCoro::Task<T> standard(StatePtr state, Call call, plat::CancelToken cancel)
{
    // The label is copied first because call is moved into send().
    const QString label = call.label;
    const Response response = co_await send(std::move(state), std::move(call), std::move(cancel));
    checkStandard(response, label);
    co_return decode<T>(response.body);
}

QCoro::Task<TraktSyncResponse> syncCall(StatePtr state, QString path, QString label, const TraktSyncItems& items,
                                        QString token, plat::CancelToken cancel)
{
    // Every sync endpoint is a POST of the encoded items, answered under the standard status
    // table.
    Call call{"POST", std::move(path), std::move(label), {}, compact(items.encode()), std::move(token)};
    co_return co_await standard<TraktSyncResponse>(std::move(state), std::move(call), std::move(cancel));
}

const char* actionName(TraktAPI::ScrobbleAction action)
{
    switch (action) {
    case TraktAPI::ScrobbleAction::start: return "start";
    case TraktAPI::ScrobbleAction::pause: return "pause";
    case TraktAPI::ScrobbleAction::stop: return "stop";
    }
    // Reached only for a value outside the three enumerators.
    return "stop";
}

} // namespace

plat::HttpClient::Options TraktAPI::defaultHttpOptions()
{
    plat::HttpClient::Options options;
    options.idleTimeout = std::chrono::seconds(20);
    options.totalTimeout = std::chrono::seconds(40);
    options.cachePolicy = plat::HttpClient::CachePolicy::none;
    options.userAgent = "Vezl";
    return options;
}

TraktAPI::TraktAPI(QString clientId, QString clientSecret)
    : TraktAPI(std::move(clientId), std::move(clientSecret), Environment{})
{
}

// The id and secret are trimmed here, so " abc " is stored as "abc" and a whitespace-only value
// leaves the client unconfigured.
TraktAPI::TraktAPI(QString clientId, QString clientSecret, Environment environment)
    : m_state(std::make_shared<State>(clientId.trimmed(), clientSecret.trimmed(), std::move(environment)))
{
}

TraktAPI::~TraktAPI() = default;

bool TraktAPI::isConfigured() const { return m_state->configured(); }
const QString& TraktAPI::clientId() const { return m_state->clientId; }

// Examples: "2.5" gives 2.5; "2s" stops before 's', so end != last and the result is 1; "inf"
// parses but is not finite and gives 1; "-3" passes through as -3.
double TraktAPI::retryAfterSeconds(const std::optional<QByteArray>& header)
{
    if (!header || header->isEmpty()) return 1;
    const char* first = header->constData();
    const char* last = first + header->size();
    double value = 0;
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (error != std::errc() || end != last || !std::isfinite(value)) return 1;
    return value;
}

std::int64_t TraktAPI::pageCount(const std::optional<QByteArray>& header)
{
    QByteArray text = header.value_or(QByteArray("1"));
    // from_chars accepts '-' but not '+', so one leading '+' is dropped first. "+7" gives 7; "++7"
    // still starts with '+' and gives 1; "" and "abc" give 1; "-2" gives -2.
    if (text.startsWith('+')) text.remove(0, 1);
    if (text.isEmpty() || text.startsWith('+')) return 1;
    std::int64_t value = 0;
    const char* first = text.constData();
    const char* last = first + text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last) return 1;
    return value;
}

// Sends only client_id, without a token, and judges the answer by the standard table.
QCoro::Task<TraktDeviceCode> TraktAPI::deviceCode(Token cancel)
{
    auto state = m_state;
    const QString path = QStringLiteral("/oauth/device/code");
    Call call{"POST", path, path, {}, oauthBody({{"client_id", state->clientId}}), std::nullopt};
    co_return co_await standard<TraktDeviceCode>(state, std::move(call), std::move(cancel));
}

QCoro::Task<TraktDevicePoll> TraktAPI::pollDeviceToken(QString deviceCode, Token cancel)
{
    auto state = m_state;
    const QString path = QStringLiteral("/oauth/device/token");
    const QByteArray body =
        oauthBody({{"code", deviceCode}, {"client_id", state->clientId}, {"client_secret", state->clientSecret}});
    Call call{"POST", path, path, {}, body, std::nullopt};
    const Response response = co_await send(state, std::move(call), cancel);
    using O = TraktDevicePoll::Outcome;
    // Each status is a step of device polling rather than an error: 400 means not yet approved,
    // 429 asks for slower polling, 404 and 409 reject the code, 410 means expired and 418 means
    // refused. Only a 200 body is decoded, and any other status throws http with the path.
    switch (response.status) {
    case 200: co_return TraktDevicePoll{O::authorized, decode<TraktTokenResponse>(response.body)};
    case 400: co_return TraktDevicePoll{O::pending, std::nullopt};
    case 404:
    case 409: co_return TraktDevicePoll{O::invalidCode, std::nullopt};
    case 410: co_return TraktDevicePoll{O::expired, std::nullopt};
    case 418: co_return TraktDevicePoll{O::denied, std::nullopt};
    case 429: co_return TraktDevicePoll{O::slowDown, std::nullopt};
    default: throw TraktError::http(response.status, path);
    }
}

QCoro::Task<TraktTokenResponse> TraktAPI::refresh(QString refreshToken, Token cancel)
{
    auto state = m_state;
    const QString path = QStringLiteral("/oauth/token");
    // The body carries the refresh token, both credentials and the out-of-band redirect URN.
    const QByteArray body = oauthBody({{"refresh_token", refreshToken},
                                       {"client_id", state->clientId},
                                       {"client_secret", state->clientSecret},
                                       {"redirect_uri", QStringLiteral("urn:ietf:wg:oauth:2.0:oob")},
                                       {"grant_type", QStringLiteral("refresh_token")}});
    Call call{"POST", path, path, {}, body, std::nullopt};
    const Response response = co_await send(state, std::move(call), cancel);
    if (response.status == 200) co_return decode<TraktTokenResponse>(response.body);
    // 400 and 401 both become unauthorized, which TraktAuth::refreshBlob treats as a refused
    // refresh and unlinks; any other non-200 status becomes http(status, path).
    if (response.status == 400 || response.status == 401) throw TraktError::unauthorized();
    throw TraktError::http(response.status, path);
}

QCoro::Task<> TraktAPI::revoke(QString token, Token cancel)
{
    auto state = m_state;
    const QString path = QStringLiteral("/oauth/revoke");
    const QByteArray body =
        oauthBody({{"token", token}, {"client_id", state->clientId}, {"client_secret", state->clientSecret}});
    // Every exception, including cancellation and emptyClientId, is swallowed, and the status is
    // never looked at.
    try {
        Call call{"POST", path, path, {}, body, std::nullopt};
        co_await send(state, std::move(call), cancel);
    } catch (...) {
        // Whatever comes back, the caller forgets the tokens anyway.
    }
}

QCoro::Task<TraktUser> TraktAPI::me(QString token, Token cancel)
{
    co_return co_await standard<TraktUser>(m_state, tokenCall("GET", QStringLiteral("/users/me"), token), cancel);
}

QCoro::Task<TraktLastActivities> TraktAPI::lastActivities(QString token, Token cancel)
{
    co_return co_await standard<TraktLastActivities>(
        m_state, tokenCall("GET", QStringLiteral("/sync/last_activities"), token), cancel);
}

QCoro::Task<TraktAPI::HistoryPage> TraktAPI::history(QString token, std::optional<TraktTime> startAt, int page,
                                                     int limit, Token cancel, std::optional<TraktTime> endAt)
{
    auto state = m_state;
    Call call = tokenCall("GET", QStringLiteral("/sync/history"), token);
    // page and limit are always sent; start_at and end_at are sent only when given, in TraktJson's
    // date format.
    call.query = {{QStringLiteral("page"), QString::number(page)}, {QStringLiteral("limit"), QString::number(limit)}};
    if (startAt)
        call.query.emplace_back(QStringLiteral("start_at"), QString::fromStdString(TraktJson::formatDate(*startAt)));
    if (endAt) call.query.emplace_back(QStringLiteral("end_at"), QString::fromStdString(TraktJson::formatDate(*endAt)));
    const QString label = call.label;
    const Response response = co_await send(state, std::move(call), cancel);
    checkStandard(response, label);
    HistoryPage result;
    result.items = decode<std::vector<TraktHistoryItem>>(response.body);
    // More pages exist when the reported count exceeds this page: page 2 with "3" gives true, page
    // 3 gives false, and an absent header counts as 1 page.
    result.hasMore = pageCount(response.header("X-Pagination-Page-Count")) > page;
    co_return result;
}

QCoro::Task<TraktSyncResponse> TraktAPI::addHistory(TraktSyncItems items, QString token, Token cancel)
{
    const QString path = QStringLiteral("/sync/history");
    co_return co_await syncCall(m_state, path, path, items, token, cancel);
}

QCoro::Task<TraktSyncResponse> TraktAPI::removeHistory(TraktSyncItems items, QString token, Token cancel)
{
    const QString path = QStringLiteral("/sync/history/remove");
    co_return co_await syncCall(m_state, path, path, items, token, cancel);
}

QCoro::Task<std::vector<TraktListItem>> TraktAPI::watchlist(QString token, Token cancel)
{
    co_return co_await standard<std::vector<TraktListItem>>(
        m_state, tokenCall("GET", QStringLiteral("/sync/watchlist"), token), cancel);
}

QCoro::Task<TraktSyncResponse> TraktAPI::addWatchlist(TraktSyncItems items, QString token, Token cancel)
{
    const QString path = QStringLiteral("/sync/watchlist");
    co_return co_await syncCall(m_state, path, path, items, token, cancel);
}

QCoro::Task<TraktSyncResponse> TraktAPI::removeWatchlist(TraktSyncItems items, QString token, Token cancel)
{
    const QString path = QStringLiteral("/sync/watchlist/remove");
    co_return co_await syncCall(m_state, path, path, items, token, cancel);
}

QCoro::Task<std::vector<TraktPlaybackItem>> TraktAPI::playback(QString token, Token cancel)
{
    Call call = tokenCall("GET", QStringLiteral("/sync/playback"), token);
    call.query = {{QStringLiteral("extended"), QStringLiteral("full")}};
    co_return co_await standard<std::vector<TraktPlaybackItem>>(m_state, std::move(call), cancel);
}

QCoro::Task<> TraktAPI::removePlayback(std::int64_t id, QString token, Token cancel)
{
    auto state = m_state;
    const QString label = QStringLiteral("/sync/playback");
    // The id goes into the path only; the label stays "/sync/playback", so logs and errors never
    // show it.
    Call call{"DELETE", label + u'/' + QString::number(id), label, {}, std::nullopt, token};
    const Response response = co_await send(state, std::move(call), cancel);
    // A 404 counts as done: the playback entry is already gone.
    if (response.status == 404) co_return;
    checkStandard(response, label);
}

QCoro::Task<QByteArray> TraktAPI::scrobble(ScrobbleAction action, TraktScrobbleBody body, QString token, Token cancel)
{
    auto state = m_state;
    const QString label = QStringLiteral("/scrobble");
    Call call{"POST", label + u'/' + QLatin1String(actionName(action)), label, {}, compact(body.encode()), token};
    const Response response = co_await send(state, std::move(call), cancel);
    // A 409 skips the status table and its body is returned just like a success's; every other
    // status goes through checkStandard.
    if (response.status != 409) checkStandard(response, label);
    co_return response.body;
}

} // namespace vezl
