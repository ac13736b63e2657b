/*
 * Lets synchronous tests await coroutines by capturing each task's outcome and spinning the event
 * loop until its done flag is set. LogCapture swaps Qt's global message handler and filter rules
 * for its lifetime; s_current points at the newest capture, and destroying any capture clears it.
 * TraktRig builds the secret store and the API before TraktAuth, which borrows both.
 */
#pragma once
// Shared pieces of the Trakt tests: awaiting a coroutine from a test, capturing every log line,
// and a client pointed at a loopback server with a fake scheduler and a file-only secret store.
#include "app/Data/Trakt/TraktAPI.h"
#include "app/Data/Trakt/TraktAuth.h"
#include "app/Data/Trakt/TraktTokenBlob.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TaskOutcome.h"
#include "tests/support/TestHttpServer.h"

#include "platform/Dispatch/FakeScheduler.h"
#include "platform/Storage/SecretStore.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace vezl::test {

// Starts a task and returns its captured outcome, whose done flag callers poll.
template <typename T>
auto start(QCoro::Task<T> task)
{
    return startCapture(std::move(task));
}
inline auto start(QCoro::Task<> task) { return startCapture(std::move(task)); }

template <typename T>
auto run(QCoro::Task<T> task)
{
    // A timeout records a non-fatal failure and still returns the outcome with done false.
    auto outcome = start(std::move(task));
    EXPECT_TRUE(waitUntil([&] { return outcome->done; }));
    return outcome;
}

// Every message of every category while alive, the Trakt category's debug lines included.
class LogCapture {
public:
    LogCapture()
    {
        s_current = this;
        // Turns on the debug level of the vezl.trakt category, so its debug lines reach the
        // handler as well.
        QLoggingCategory::setFilterRules(QStringLiteral("vezl.trakt.debug=true"));
        // Keeps the handler that was installed before, so the destructor can put it back.
        m_previous = qInstallMessageHandler(&LogCapture::collect);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        // Clears the filter rules to empty rather than restoring the earlier ones.
        QLoggingCategory::setFilterRules(QString());
        s_current = nullptr;
    }
    QString all() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines.join(u'\n');
    }
    int count() const
    {
        QMutexLocker lock(&m_mutex);
        return int(m_lines.size());
    }

private:
    // Static because qInstallMessageHandler takes a plain function; it reaches the live capture
    // through s_current and drops messages when there is none.
    static void collect(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        if (!s_current) return;
        QMutexLocker lock(&s_current->m_mutex);
        s_current->m_lines.append(message);
    }

    static inline LogCapture* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    // Mutable so the const readers can lock it; collect may run on any thread that logs.
    mutable QMutex m_mutex;
    QStringList m_lines;
};

// Joins the values into the JSON text unescaped, so access and refresh must not contain quotes or
// backslashes.
inline std::string tokenJson(const std::string& access, const std::string& refresh, long long expiresIn,
                             long long createdAt)
{
    return "{\"access_token\":\"" + access + "\",\"refresh_token\":\"" + refresh +
        "\",\"expires_in\":" + std::to_string(expiresIn) + ",\"created_at\":" + std::to_string(createdAt) +
        ",\"token_type\":\"bearer\",\"scope\":\"public\"}";
}

inline HttpAnswer jsonAnswer(std::string body, int status = 200)
{
    return HttpAnswer::bytes(std::move(body), "application/json").withStatus(status);
}

// A loopback server, a client on it, a fake scheduler and a file-only secret store.
struct TraktRig {
    // The log checks look for this text, which is why it is marked as never to be logged.
    static constexpr const char* clientId = "cid-PUBLIC";
    static constexpr const char* clientSecret = "csecret-DO-NOT-LOG";

    TestHttpServer server;
    plat::FakeScheduler scheduler;
    QTemporaryDir folder;
    std::unique_ptr<plat::SecretStore> secrets;
    std::unique_ptr<TraktAPI> api;
    std::unique_ptr<TraktAuth> auth;

    // The secret can be overridden to build a client with different credentials.
    explicit TraktRig(QString secret = QString::fromLatin1(clientSecret))
    {
        plat::SecretStore::Options options;
        options.useKeyring = false;
        options.fallbackFolder = folder.filePath(QStringLiteral("secrets"));
        secrets = std::make_unique<plat::SecretStore>(options);
        TraktAPI::Environment environment;
        environment.baseUrl = QString::fromStdString(server.origin());
        environment.http.idleTimeout = std::chrono::seconds(10);
        environment.http.totalTimeout = std::chrono::seconds(10);
        api = std::make_unique<TraktAPI>(QString::fromLatin1(clientId), secret, environment);
        // Built last because it holds references to api and secrets.
        auth = std::make_unique<TraktAuth>(*api, *secrets, scheduler);
    }

    std::int64_t nowMs() const { return plat::epochMs(scheduler.clock()); }

    // Stores tokens for `profile` and activates it.
    void link(const QString& profile, const TraktTokenBlob& blob)
    {
        run(secrets->write(TraktAuth::secretKey(profile), blob.encode()));
        run(auth->activate(profile));
    }
    // The default life is 90 × 24 × 3600 × 1000 = 7,776,000,000 ms; the refresh token is the
    // access token prefixed with "refresh-", and the last field is one second before now.
    TraktTokenBlob blob(const QString& access, std::int64_t lifeMs = 90ll * 24 * 3600 * 1000) const
    {
        return {access, QStringLiteral("refresh-") + access, nowMs() + lifeMs, QStringLiteral("sam"), nowMs() - 1000};
    }
    std::optional<TraktTokenBlob> stored(const QString& profile)
    {
        auto bytes = run(secrets->read(TraktAuth::secretKey(profile)));
        // Returns nullopt both when the read gave no result and when the key held nothing.
        if (!bytes->value || !*bytes->value) return std::nullopt;
        return TraktTokenBlob::decode(**bytes->value);
    }
};

} // namespace vezl::test
