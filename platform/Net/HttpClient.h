#pragma once
// HttpClient: the application's HTTP client, over one long-lived QNetworkAccessManager.
//
// Each client (catalogue, add-ons, subtitles ...) builds one with its own time-outs, cache
// policy, User-Agent and default headers. send() is a coroutine: it never throws for a network
// failure; the Response says the status, headers, final URL and body, or why it failed, so a
// caller can tell a retryable time-out from a cancellation.
//
// Threads: create the client and call send() on one thread with a Qt event loop (the main
// thread); the token may be cancelled from any thread, and the answer then comes back as
// `cancelled` on the next turn of the loop. A request in flight keeps the manager alive, so
// the client may be destroyed while requests run; the manager, with its network thread and
// open connections, goes as soon as neither the client nor a request holds it. At the
// process's end (plat::endDispatch()) every request still in flight ends at once as
// `cancelled`, so no manager outlives the program's objects.
//
// Safety rules built in:
// - only http and https (compared case-insensitively), refused before any I/O, and every
//   redirect target is checked again; redirects are followed here, hop by hop;
// - on a redirect to another origin (scheme, host, port) the request goes on with the
//   User-Agent only: custom and default headers (Authorization among them) stay behind;
// - a header whose name is not an HTTP token or whose name or value holds CR, LF or NUL is
//   dropped; the body is capped (32 MiB unless the request says otherwise) and a larger one
//   ends as `bodyTooLarge` without being kept;
// - TLS verification stays on; `extraCaCertificates` adds trusted roots (the tests' server).
#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "platform/Dispatch/CancelToken.h"

namespace plat {

class HttpClient {
public:
    using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

    enum class CachePolicy {
        none,        // never read or write a cache
        protocol,    // standard HTTP caching by the answer's headers, on disk
        ignoreLocal, // always ask the server, but keep answers in the cache
    };

    struct Options {
        // Longest wait without progress (connecting, headers, body bytes); zero means none.
        std::chrono::milliseconds idleTimeout{std::chrono::seconds(60)};
        // Longest time for a whole request, redirects included; zero means no limit.
        std::chrono::milliseconds totalTimeout{0};
        CachePolicy cachePolicy = CachePolicy::none;
        QString cacheDirectory; // used by protocol and ignoreLocal
        qint64 cacheBytes = 64ll * 1024 * 1024;
        QByteArray userAgent;
        HeaderList defaultHeaders; // sent before each request's own headers
        QList<QSslCertificate> extraCaCertificates;
        qint64 maxBodyBytes = 32ll * 1024 * 1024;
        int maxRedirects = 10;
        // Connections one host may have open at once. Qt keeps six per host and manager over
        // HTTP/1.1, so a larger figure spreads requests over several managers (each with its
        // own cache folder below cacheDirectory); HTTP/2 hosts multiplex on each connection.
        int connectionsPerHost = 6;
    };

    struct Request {
        QUrl url;
        QByteArray method = "GET";
        HeaderList headers; // replace default headers of the same name
        QByteArray body;
        std::optional<qint64> maxBodyBytes; // overrides the client's cap
    };

    enum class Failure {
        none,
        timedOut,
        cancelled,
        connection, // refused, reset, cut before the whole body arrived; also bytes that
                    // are not HTTP at all, which Qt reports as a closed connection
        dns,
        tls,
        protocol, // an HTTP answer Qt or we find malformed (e.g. status outside 100-599)
        bodyTooLarge,
        badScheme, // not http or https, also as a redirect target
        badUrl,    // no host, or a URL Qt does not accept
        tooManyRedirects,
        offline, // the machine has no usable network (Qt's session or temporary network failure)
    };

    struct Response {
        int status = 0; // 0 when no HTTP answer arrived
        HeaderList headers;
        QUrl finalUrl;
        QByteArray body;
        Failure failure = Failure::none;
        QString errorText; // readable, holds no URL

        // Whether an HTTP answer arrived whole (any status).
        bool ok() const { return failure == Failure::none; }
        // First header of that name (compared case-insensitively).
        std::optional<QByteArray> header(const QByteArray& name) const;
    };

    HttpClient();
    explicit HttpClient(Options options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    const Options& options() const;

    QCoro::Task<Response> send(Request request, CancelToken token = {});
    QCoro::Task<Response> get(QUrl url, CancelToken token = {});

    static const char* toString(Failure failure);

    // Ends every request in flight at once as `cancelled`, its coroutine going on on the calling
    // thread; what it goes on to must not need its owners any more. Run by plat::endDispatch();
    // main thread only.
    static void endRequestsInFlight();

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace plat
