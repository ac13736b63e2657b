#pragma once
// TmdbClient: the catalogue's HTTP client. Turns a path, query parameters and a language
// choice into one GET against the catalogue API (or the configured proxy), retries the
// transient failures twice with a short back-off, requires status 200 and decodes the body
// into the record the caller asks for.
//
// Addressing: base + "/" + path (one leading "/" of the path dropped). The base is the proxy
// when one is configured, else the API base (injectable, for tests). The bearer token goes in
// "Authorization" only without a proxy and only when not empty; through a proxy the token is
// sent in no form. Query values are escaped so "+", "&" and "=" arrive as themselves.
//
// Failures (thrown; the last attempt's): TmdbTransportError (bad address: nothing sent;
// transport), TmdbHttpError (status other than 200), TmdbDecodeError (body does not fit the
// record; not retried), plat::CancellationError (the token was cancelled). Retried, at most
// three requests in all, after 350 ms and 700 ms: 429, 500-599 and the retryable transport
// failures. The pause runs on the injected scheduler and ends early on cancellation; the
// next request then fails as cancelled.
//
// Threads: build and call on the thread with the Qt event loop (the main thread); any number
// of calls may run at once. A call in flight keeps what it needs alive, so the client may be
// destroyed meanwhile. Neither the token nor the query is ever logged.
#include "app/Data/Tmdb/TmdbDocument.h"

#include "platform/Dispatch/CancelToken.h"
#include "platform/Dispatch/Scheduler.h"
#include "platform/Net/HttpClient.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace vezl {

class TmdbClient {
public:
    // Query parameters by name; an entry without a value is not sent, an empty one is.
    using Params = std::map<QString, std::optional<QString>>;

    // Which "language" the request names: the client's default, none at all, or a tag.
    class Language {
    public:
        static Language byDefault() { return Language(Kind::byDefault, {}); }
        static Language none() { return Language(Kind::none, {}); }
        static Language tag(QString tag) { return Language(Kind::tag, std::move(tag)); }

        enum class Kind { byDefault, none, tag };
        Kind kind() const { return m_kind; }
        const QString& tagText() const { return m_tag; }

    private:
        Language(Kind kind, QString tag)
            : m_kind(kind)
            , m_tag(std::move(tag))
        {
        }
        Kind m_kind;
        QString m_tag;
    };

    // What a deployment does not choose: where the API lives, the HTTP session and the clock
    // the back-off runs on.
    struct Environment {
        QString apiBaseUrl = QStringLiteral("https://api.themoviedb.org/3");
        plat::HttpClient::Options http = defaultHttpOptions();
        plat::Scheduler* scheduler = nullptr; // the system scheduler when null
    };

    // 15 s without progress, 30 s for a whole load, standard HTTP caching on disk (64 MiB),
    // up to 48 connections to the catalogue at once.
    static plat::HttpClient::Options defaultHttpOptions();

    TmdbClient(QString token, QString proxyBaseUrl, QString language);
    TmdbClient(QString token, QString proxyBaseUrl, QString language, Environment environment);
    ~TmdbClient();
    TmdbClient(const TmdbClient&) = delete;
    TmdbClient& operator=(const TmdbClient&) = delete;

    const QString& defaultLanguage() const;

    template <typename T>
    QCoro::Task<T> get(QString path, Params params = {}, Language language = Language::byDefault(),
                       plat::CancelToken token = {})
    {
        const QByteArray body =
            co_await fetch(m_state, std::move(path), std::move(params), std::move(language), std::move(token));
        co_return decodeTmdbBody<T>(body);
    }

    struct State;

private:
    // The body of the first 200 answer, after the retry rules; throws as `get` says.
    static QCoro::Task<QByteArray> fetch(std::shared_ptr<State> state, QString path, Params params, Language language,
                                         plat::CancelToken token);

    std::shared_ptr<State> m_state;
};

} // namespace vezl
