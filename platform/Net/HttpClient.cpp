#include "platform/Net/HttpClient.h"

#include "platform/Dispatch/EndDispatch.h"
#include "platform/Dispatch/QueuedCallGate.h"
#include "platform/Net/CurlTransfer.h"
#include "platform/Net/UrlOrigin.h"

#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace plat {

// Shared by the client and every request in flight. The managers go as soon as the last owner
// lets go, not on a later turn of the event loop: a manager keeps a network thread with its open
// connections, which must not outlive the program's objects (at the process's end no turn
// comes). A request lets go only from its own queued wake-up, never inside one of a reply's
// signals (see Exchange), so deleting a manager there is safe.
struct HttpClient::State {
    // Qt's own figure: connections per host and manager over HTTP/1.1.
    static constexpr int kConnectionsPerManager = 6;

    Options options;
    std::vector<std::unique_ptr<QNetworkAccessManager>> managers;
    std::size_t next = 0; // round robin over the managers
    QSslConfiguration ssl;

    QNetworkAccessManager& manager()
    {
        auto& m = *managers[next];
        next = (next + 1) % managers.size();
        return m;
    }
};

namespace {

// The origin rule over Qt's URLs; Qt's encoded form is what the URL parser reads.
bool shareOrigin(const QUrl& a, const QUrl& b)
{
    return plat::isSameOrigin(a.toString(QUrl::FullyEncoded).toStdString(),
                              b.toString(QUrl::FullyEncoded).toStdString());
}

bool isHttpScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool isUsable(const QUrl& url) { return url.isValid() && !url.host().isEmpty(); }

HttpClient::Failure classify(QNetworkReply::NetworkError error)
{
    using F = HttpClient::Failure;
    switch (error) {
    case QNetworkReply::NoError: return F::none;
    case QNetworkReply::HostNotFoundError: return F::dns;
    case QNetworkReply::TimeoutError: return F::timedOut;
    case QNetworkReply::OperationCanceledError: return F::cancelled;
    case QNetworkReply::SslHandshakeFailedError: return F::tls;
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::UnknownContentError: return F::protocol;
    case QNetworkReply::ProtocolUnknownError: return F::badScheme;
    case QNetworkReply::TooManyRedirectsError: return F::tooManyRedirects;
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError: return F::offline;
    default: return F::connection;
    }
}

// Qt reports an HTTP error status (404, 500 ...) as a reply error too; those are answers.
bool isStatusError(QNetworkReply::NetworkError error)
{
    const int code = static_cast<int>(error);
    return (code >= 201 && code <= 299) || (code >= 401 && code <= 499) ||
        error == QNetworkReply::ProtocolInvalidOperationError;
}

QNetworkRequest buildRequest(const HttpClient::State& state, const QUrl& url, const HttpClient::Request& request,
                             bool withCustomHeaders)
{
    const auto& options = state.options;
    QNetworkRequest r(url);
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    switch (options.cachePolicy) {
    case HttpClient::CachePolicy::none:
        r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        r.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        break;
    case HttpClient::CachePolicy::protocol:
        r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
        break;
    case HttpClient::CachePolicy::ignoreLocal:
        r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        break;
    }
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) r.setSslConfiguration(state.ssl);
    if (!options.userAgent.isEmpty()) r.setHeader(QNetworkRequest::UserAgentHeader, options.userAgent);
    if (withCustomHeaders) {
        auto apply = [&](const HttpClient::HeaderList& headers) {
            for (const auto& [name, value] : headers)
                if (isSafeHeader(name.toStdString(), value.toStdString())) r.setRawHeader(name, value);
        };
        apply(options.defaultHeaders);
        apply(request.headers);
    }
    return r;
}

QNetworkReply* start(QNetworkAccessManager& manager, const QNetworkRequest& r, const QByteArray& method,
                     const QByteArray& body)
{
    if (method == "GET") return manager.get(r);
    if (method == "HEAD") return manager.head(r);
    return manager.sendCustomRequest(r, method, body);
}

HttpClient::Response failed(HttpClient::Response response, HttpClient::Failure failure)
{
    response.failure = failure;
    response.errorText = QString::fromLatin1(HttpClient::toString(failure));
    response.body.clear();
    return response;
}

// The state of one request: the current reply, the body so far, the timers, and why the
// request was stopped. It lives on the heap and goes with deleteLater, so no signal handler or
// queued call ever runs on freed memory, even when the coroutine ends inside a signal. The
// requests in flight are listed (main thread only), so the process's end can end them.
class Exchange : public QObject {
public:
    using Failure = HttpClient::Failure;

    static std::set<Exchange*>& inFlight()
    {
        static std::set<Exchange*> exchanges;
        return exchanges;
    }

    Exchange(const HttpClient::Options& options, qint64 cap)
        : m_idle(options.idleTimeout)
        , m_cap(cap)
    {
        inFlight().insert(this);
        idle.setSingleShot(true);
        total.setSingleShot(true);
        // Coarse timers may fire up to 5 % early; a time-out must not.
        idle.setTimerType(Qt::PreciseTimer);
        total.setTimerType(Qt::PreciseTimer);
        connect(&idle, &QTimer::timeout, this, [this] { stop(Failure::timedOut); });
        connect(&total, &QTimer::timeout, this, [this] { stop(Failure::timedOut); });
        if (options.totalTimeout.count() > 0) total.start(options.totalTimeout);
    }

    ~Exchange() override
    {
        inFlight().erase(this);
        dropReply();
    }

    // The request is over: nothing may fire any more, even before the deferred delete.
    void finish()
    {
        inFlight().erase(this);
        idle.stop();
        total.stop();
        m_waiting = nullptr; // the request may end while it waits, its task destroyed
        dropReply();
    }

    // Ends the request as `why`. The reply is not aborted: Qt's network thread may already have
    // queued the reply's own error, and a reply aborted before that error arrives takes it as a
    // second one, which Qt refuses with a warning. The request ends here instead and lets go of
    // the reply, whose deletion stops the transfer and drops whatever was queued to it.
    void stop(Failure why)
    {
        if (!own) own = why;
        wakeLater();
    }

    // Ends the request as `cancelled` and goes on with it at once, on the calling thread: for the
    // process's end, when no turn of the event loop would deliver a queued wake-up.
    void abandon()
    {
        if (!own) own = Failure::cancelled;
        if (auto waiting = std::exchange(m_waiting, nullptr)) waiting.resume();
    }

    // Waits for the current reply's end or a stop. The wake-up is always queued, so the request
    // never goes on (and never lets go of its reply) inside one of the reply's own signals.
    auto ended()
    {
        struct Awaiter {
            Exchange& ex;
            bool await_ready() const noexcept { return ex.isOver(); }
            void await_suspend(std::coroutine_handle<> waiting) noexcept { ex.m_waiting = waiting; }
            void await_resume() const noexcept {}
        };
        return Awaiter{*this};
    }

    bool isOver() const { return own || !reply || reply->isFinished(); }

    void touch()
    {
        if (m_idle.count() > 0) idle.start(m_idle);
    }

    void attach(QNetworkReply* r)
    {
        dropReply();
        reply = r;
        body.clear();
        discardBody = false;
        connect(r, &QNetworkReply::metaDataChanged, this, [this, r] {
            touch();
            const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            discardBody = isRedirectStatus(status) && r->hasRawHeader("Location");
            const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
            if (!discardBody && length.isValid() && length.toLongLong() > m_cap) stop(Failure::bodyTooLarge);
        });
        connect(r, &QNetworkReply::readyRead, this, [this] {
            touch();
            drain();
        });
        connect(r, &QNetworkReply::downloadProgress, this, [this] { touch(); });
        connect(r, &QNetworkReply::uploadProgress, this, [this] { touch(); });
        connect(r, &QNetworkReply::encrypted, this, [this] { touch(); });
        connect(r, &QNetworkReply::finished, this, [this] { wakeLater(); });
        touch();
    }

    void drain()
    {
        if (!reply || !reply->isOpen()) return;
        const QByteArray chunk = reply->readAll();
        if (discardBody || own) return;
        if (body.size() + chunk.size() > m_cap) return stop(Failure::bodyTooLarge);
        body += chunk;
    }

    QPointer<QNetworkReply> reply;
    std::optional<Failure> own;
    QByteArray body;
    bool discardBody = false;
    QTimer idle{this};
    QTimer total{this};

private:
    void wakeLater()
    {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (auto waiting = std::exchange(m_waiting, nullptr)) waiting.resume();
            },
            Qt::QueuedConnection);
    }

    // Deleting a reply still in flight stops its transfer without giving it an error (aborting
    // does give one, see stop()).
    void dropReply()
    {
        if (!reply) return;
        reply->disconnect(this);
        reply->deleteLater();
        reply = nullptr;
    }

    std::coroutine_handle<> m_waiting;

    const std::chrono::milliseconds m_idle;
    const qint64 m_cap;
};

struct FinishLater {
    void operator()(Exchange* e) const
    {
        e->finish();
        e->deleteLater();
    }
};

QCoro::Task<HttpClient::Response> run(std::shared_ptr<HttpClient::State> state, HttpClient::Request request,
                                      CancelToken token)
{
    using Failure = HttpClient::Failure;
    HttpClient::Response response;
    response.finalUrl = request.url;
    if (!isHttpScheme(request.url)) co_return failed(response, Failure::badScheme);
    if (!isUsable(request.url)) co_return failed(response, Failure::badUrl);
    if (token.isCancelled()) co_return failed(response, Failure::cancelled);

    const auto& options = state->options;
    std::unique_ptr<Exchange, FinishLater> ex(
        new Exchange(options, request.maxBodyBytes.value_or(options.maxBodyBytes)));
    // Destroyed before `ex` is released: once it is gone no callback can still be running.
    CancelToken::Registration registration = token.onCancel([e = ex.get()] {
        postQueued(e, [e] { e->stop(Failure::cancelled); });
    });

    QUrl url = request.url;
    bool crossedOrigin = false;
    for (int hop = 0;; ++hop) {
        QNetworkReply* r =
            start(state->manager(), buildRequest(*state, url, request, !crossedOrigin), request.method, request.body);
        ex->attach(r);
        // A wake-up queued for an earlier reply may come first.
        while (!ex->isOver()) co_await ex->ended();
        ex->drain();
        ex->idle.stop();

        const QVariant statusAttribute = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        response.status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
        response.finalUrl = r->url();
        response.headers.clear();
        for (const auto& [name, value] : r->rawHeaderPairs()) response.headers.append({name, value});
        if (ex->own) co_return failed(response, *ex->own);

        const QNetworkReply::NetworkError error = r->error();
        if (error != QNetworkReply::NoError && !(statusAttribute.isValid() && isStatusError(error)))
            co_return failed(response, classify(error));
        // Qt takes any number as a status; outside 100 to 599 it is not an HTTP answer.
        if (!statusAttribute.isValid() || response.status < 100 || response.status > 599)
            co_return failed(response, Failure::protocol);

        const QVariant target = r->attribute(QNetworkRequest::RedirectionTargetAttribute);
        if (!isRedirectStatus(response.status) || !target.isValid()) break;
        if (hop >= options.maxRedirects) co_return failed(response, Failure::tooManyRedirects);
        const QUrl next = r->url().resolved(target.toUrl());
        if (!isHttpScheme(next)) co_return failed(response, Failure::badScheme);
        if (!isUsable(next)) co_return failed(response, Failure::badUrl);
        if (!shareOrigin(next, request.url)) crossedOrigin = true;
        // As browsers do: 303, and 301/302 after anything but GET or HEAD, go on as GET.
        if (response.status == 303 ||
            ((response.status == 301 || response.status == 302) && request.method != "GET" &&
             request.method != "HEAD")) {
            if (request.method != "HEAD") request.method = "GET";
            request.body.clear();
        }
        url = next;
    }
    response.body = std::move(ex->body);
    co_return response;
}

} // namespace

std::optional<QByteArray> HttpClient::Response::header(const QByteArray& name) const
{
    for (const auto& [n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
    return std::nullopt;
}

HttpClient::HttpClient()
    : HttpClient(Options{})
{
}

HttpClient::HttpClient(Options options)
    : m_state(std::make_shared<State>())
{
    static const bool endsWithDispatch = [] {
        plat::onEndDispatch(&HttpClient::endRequestsInFlight);
        return true;
    }();
    Q_UNUSED(endsWithDispatch);
    m_state->options = std::move(options);
    auto& o = m_state->options;
    m_state->ssl = QSslConfiguration::defaultConfiguration();
    if (!o.extraCaCertificates.isEmpty()) m_state->ssl.addCaCertificates(o.extraCaCertificates);
    const int count = std::max(1, (o.connectionsPerHost + State::kConnectionsPerManager - 1) /
                                      State::kConnectionsPerManager);
    for (int i = 0; i < count; ++i) {
        auto& manager = m_state->managers.emplace_back(new QNetworkAccessManager);
        if (o.cachePolicy != CachePolicy::none && !o.cacheDirectory.isEmpty()) {
            // A disk cache serves one manager only; the others keep theirs in numbered folders.
            auto* cache = new QNetworkDiskCache(manager.get());
            cache->setCacheDirectory(i == 0 ? o.cacheDirectory : o.cacheDirectory + QStringLiteral("/%1").arg(i));
            cache->setMaximumCacheSize(o.cacheBytes / count);
            manager->setCache(cache);
        }
        // No session-wide cookie or credential store beyond Qt's per-manager defaults.
        manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
}

HttpClient::~HttpClient() = default;

const HttpClient::Options& HttpClient::options() const { return m_state->options; }

void HttpClient::endRequestsInFlight()
{
    // A coroutine that goes on from a cancelled request may start another; a few rounds end those
    // too.
    for (int round = 0; round < 8 && !Exchange::inFlight().empty(); ++round) {
        const std::vector<Exchange*> exchanges(Exchange::inFlight().begin(), Exchange::inFlight().end());
        for (Exchange* exchange : exchanges) {
            if (Exchange::inFlight().count(exchange)) exchange->abandon();
        }
    }
}

QCoro::Task<HttpClient::Response> HttpClient::send(Request request, CancelToken token)
{
    return run(m_state, std::move(request), std::move(token));
}

QCoro::Task<HttpClient::Response> HttpClient::get(QUrl url, CancelToken token)
{
    Request request;
    request.url = std::move(url);
    return run(m_state, std::move(request), std::move(token));
}

const char* HttpClient::toString(Failure failure)
{
    switch (failure) {
    case Failure::none: return "none";
    case Failure::timedOut: return "timed out";
    case Failure::cancelled: return "cancelled";
    case Failure::connection: return "connection failed";
    case Failure::dns: return "host not found";
    case Failure::tls: return "TLS failure";
    case Failure::protocol: return "protocol error";
    case Failure::bodyTooLarge: return "body too large";
    case Failure::badScheme: return "scheme not allowed";
    case Failure::badUrl: return "bad URL";
    case Failure::tooManyRedirects: return "too many redirects";
    case Failure::offline: return "no network connection";
    }
    return "unknown";
}

} // namespace plat
