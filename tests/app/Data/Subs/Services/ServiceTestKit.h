#pragma once
// Shared pieces of the subtitle service tests: a TLS loopback server the clients trust, client
// environments pointed at it, and a way to run a coroutine to its end on the test's thread.
#include "app/Data/Subs/EpisodeCatalog.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TestHttpServer.h"

#include "platform/Net/HttpClient.h"

#include <QSslCertificate>
#include <QString>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace vezl::test {

inline plat::HttpClient::Options trustingOptions(const TestHttpServer& server,
                                                 std::chrono::milliseconds idle = std::chrono::seconds(10))
{
    plat::HttpClient::Options options;
    options.idleTimeout = idle;
    options.totalTimeout = std::chrono::seconds(20);
    options.extraCaCertificates = QSslCertificate::fromPath(QString::fromStdString(server.certificatePath().string()));
    return options;
}

inline TestHttpServer::Options tlsServer(std::string host = "127.0.0.1") { return serverOn(std::move(host), true); }

inline QString qs(const std::string& text) { return QString::fromStdString(text); }

template <typename T>
struct Finished {
    bool done = false;
    std::optional<T> value;
};

template <typename T>
QCoro::Task<> keepResult(QCoro::Task<T> task, std::shared_ptr<Finished<T>> out)
{
    out->value.emplace(co_await std::move(task));
    out->done = true;
}

// Starts the task and returns what will hold its result; run the event loop to finish it.
template <typename T>
std::shared_ptr<Finished<T>> start(QCoro::Task<T> task)
{
    auto out = std::make_shared<Finished<T>>();
    keepResult(std::move(task), out);
    return out;
}

// Runs the event loop until the task ends and gives its result.
template <typename T>
T await(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    auto out = start(std::move(task));
    EXPECT_TRUE(waitUntil([&] { return out->done; }, limit)) << "the task did not finish";
    if (!out->done) throw std::runtime_error("task did not finish");
    return std::move(*out->value);
}

// A catalogue that answers from tables and counts its calls.
class FakeEpisodeCatalog final : public EpisodeCatalog {
public:
    std::map<std::int64_t, QString> names;   // by episode number
    std::map<std::int64_t, QString> imdbIds; // by episode number
    int calls = 0;

    QCoro::Task<std::optional<QString>> episodeName(std::int64_t, std::int64_t, std::int64_t episode,
                                                    plat::CancelToken) override
    {
        ++calls;
        const auto it = names.find(episode);
        co_return it == names.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    QCoro::Task<std::optional<QString>> episodeImdbId(std::int64_t, std::int64_t, std::int64_t episode,
                                                      plat::CancelToken) override
    {
        ++calls;
        const auto it = imdbIds.find(episode);
        co_return it == imdbIds.end() ? std::nullopt : std::optional<QString>(it->second);
    }
};

} // namespace vezl::test
