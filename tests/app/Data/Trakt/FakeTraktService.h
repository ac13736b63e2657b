#pragma once
// A stateful stand-in for the Trakt service on a loopback server: last activities, paged
// history, resume points and watchlist to read, and every push and deletion recorded in order.
#include "tests/support/TestHttpServer.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vezl::test {

class FakeTraktService {
public:
    explicit FakeTraktService(TestHttpServer& server)
        : m_server(server)
    {
        answer("/sync/last_activities", [this](const HttpRequestRecord&) { return ok(lastActivities); });
        answer("/sync/history",
               [this](const HttpRequestRecord& r) { return r.method == "GET" ? historyPage(r) : push(r); });
        answer("/sync/watchlist",
               [this](const HttpRequestRecord& r) { return r.method == "GET" ? ok(watchlist) : push(r); });
        answer("/sync/playback", [this](const HttpRequestRecord&) { return ok(playback); });
        for (const char* path : {"/sync/history/remove", "/sync/watchlist/remove"})
            answer(path, [this](const HttpRequestRecord& r) { return push(r); });
    }

    // DELETE /sync/playback/<id> succeeds and is recorded.
    void allowPlaybackDelete(long long id)
    {
        answer("/sync/playback/" + std::to_string(id), [this](const HttpRequestRecord& r) { return push(r); });
    }

    struct Push {
        std::string method;
        std::string path;
        nlohmann::json body;
    };
    std::vector<Push> pushes() const
    {
        std::lock_guard lock(m_mutex);
        return m_pushes;
    }
    void set(std::function<void(FakeTraktService&)> change)
    {
        std::lock_guard lock(m_mutex);
        change(*this);
    }

    // Guarded by set(); read by the handlers.
    nlohmann::json lastActivities = nlohmann::json::object();
    std::vector<nlohmann::json> history; // newest first, as the service lists it
    nlohmann::json playback = nlohmann::json::array();
    nlohmann::json watchlist = nlohmann::json::array();
    int pageSize = 100;

private:
    void answer(const std::string& path, std::function<HttpAnswer(const HttpRequestRecord&)> handler)
    {
        m_server.handle(path, [this, handler](const HttpRequestRecord& r) {
            std::lock_guard lock(m_mutex);
            return handler(r);
        });
    }
    static HttpAnswer ok(const nlohmann::json& body, int status = 200)
    {
        return HttpAnswer::bytes(body.dump(), "application/json").withStatus(status);
    }
    HttpAnswer push(const HttpRequestRecord& r)
    {
        m_pushes.push_back({r.method, r.path, r.body.empty() ? nlohmann::json() : nlohmann::json::parse(r.body)});
        if (r.method == "DELETE") return HttpAnswer::status(204);
        return ok(nlohmann::json{{"added", {{"movies", 1}}}}, 201);
    }
    HttpAnswer historyPage(const HttpRequestRecord& r)
    {
        int page = 1;
        const auto at = r.query.find("page=");
        if (at != std::string::npos) page = std::stoi(r.query.substr(at + 5));
        const std::size_t first = std::size_t(page - 1) * std::size_t(pageSize);
        nlohmann::json items = nlohmann::json::array();
        for (std::size_t i = first; i < history.size() && i < first + std::size_t(pageSize); ++i)
            items.push_back(history[i]);
        const std::size_t pages =
            history.empty() ? 1 : (history.size() + std::size_t(pageSize) - 1) / std::size_t(pageSize);
        return ok(items).header("X-Pagination-Page-Count", std::to_string(pages));
    }

    TestHttpServer& m_server;
    mutable std::mutex m_mutex;
    std::vector<Push> m_pushes;
};

} // namespace vezl::test
