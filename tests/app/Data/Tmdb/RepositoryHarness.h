#pragma once
// A catalogue repository over the real client, both pointed at one loopback server: the
// catalogue answers under "/3", the title-suggestion service under "/sg". The client's retry
// pauses run on a fake clock that run() moves on by itself; the suggestion time cap runs on a
// second fake clock that only the test moves.
#include "app/Data/Tmdb/TmdbClient.h"
#include "app/Data/Tmdb/TmdbRepository.h"
#include "tests/app/Data/Tmdb/TmdbFixtures.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TaskOutcome.h"
#include "tests/support/TestHttpServer.h"

#include "platform/Dispatch/FakeScheduler.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace vezl::test {

// The ids of a rail or a result page, in order.
inline std::vector<QString> ids(const std::vector<ListItem>& items)
{
    std::vector<QString> out;
    for (const auto& item : items) out.push_back(item.id());
    return out;
}

inline HttpAnswer jsonAnswer(std::string body) { return HttpAnswer::bytes(std::move(body), "application/json"); }

struct RepositoryHarness {
    // Generous: the whole suite runs in parallel with everything else on two cores.
    static constexpr std::chrono::milliseconds kLimit{30000};

    TestHttpServer server;
    plat::FakeScheduler clientClock;
    plat::FakeScheduler suggestionClock;
    std::unique_ptr<TmdbClient> client;
    std::unique_ptr<TmdbRepository> repository;

    RepositoryHarness()
    {
        TmdbClient::Environment environment;
        environment.apiBaseUrl = QString::fromStdString(server.url("/3"));
        environment.http.cachePolicy = plat::HttpClient::CachePolicy::none;
        environment.http.idleTimeout = kLimit;
        environment.http.totalTimeout = kLimit;
        environment.scheduler = &clientClock;
        client = std::make_unique<TmdbClient>(QStringLiteral("token"), QString(), QStringLiteral("en-US"),
                                              std::move(environment));
        TmdbRepository::Environment repositoryEnvironment;
        repositoryEnvironment.suggestionBaseUrl = QString::fromStdString(server.url("/sg"));
        repositoryEnvironment.scheduler = &suggestionClock;
        repository = std::make_unique<TmdbRepository>(*client, std::move(repositoryEnvironment));
    }

    // Catalogue documents by API path ("/movie/1" is served at "/3/movie/1").
    void serve(const std::string& path, HttpAnswer answer) { server.serve("/3" + path, std::move(answer)); }
    void serveJson(const std::string& path, std::string body) { serve(path, jsonAnswer(std::move(body))); }
    void enqueue(const std::string& path, HttpAnswer answer) { server.enqueue("/3" + path, std::move(answer)); }
    void serveFixture(const std::string& path, const char* name) { serveJson(path, tmdbFixture(name).toStdString()); }
    // The suggestion document for a query as it is sent (trimmed, lower-cased, unescaped).
    void serveSuggestion(const std::string& text, HttpAnswer answer)
    {
        server.serve("/sg/suggestion/x/" + text + ".json", std::move(answer));
    }

    std::size_t count(const std::string& path) const { return server.requests("/3" + path).size(); }
    std::size_t total() const { return server.requests().size(); }
    std::string queryOf(const std::string& path) const
    {
        const auto requests = server.requests("/3" + path);
        return requests.empty() ? std::string("<no request>") : requests.back().query;
    }

    template <typename T>
    std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task)
    {
        auto outcome = std::make_shared<Outcome<T>>();
        captureInto(std::move(task), outcome);
        return outcome;
    }

    // Waits for the call to end, letting the client's retry pauses pass at once.
    template <typename T>
    std::shared_ptr<Outcome<T>> finish(std::shared_ptr<Outcome<T>> outcome)
    {
        while (!outcome->done) {
            if (!waitUntil([&] { return outcome->done || clientClock.pendingCount() > 0; }, kLimit)) break;
            if (!outcome->done) clientClock.advance(std::chrono::seconds(1));
        }
        EXPECT_TRUE(outcome->done) << "the call did not finish";
        return outcome;
    }

    template <typename T>
    std::shared_ptr<Outcome<T>> run(QCoro::Task<T> task)
    {
        return finish(start(std::move(task)));
    }

    // The value of a call that must succeed.
    template <typename T>
    T value(QCoro::Task<T> task)
    {
        auto outcome = run(std::move(task));
        if (!outcome->value) {
            ADD_FAILURE() << "the call failed";
            return T{};
        }
        return std::move(*outcome->value);
    }
};

} // namespace vezl::test
