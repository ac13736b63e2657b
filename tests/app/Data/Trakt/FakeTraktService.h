#pragma once
// A stateful stand-in for the Trakt service on a loopback server: last activities, paged
// history, resume points and watchlist to read, and every push and deletion recorded in order.
#include "tests/support/TestHttpServer.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QUrlQuery>

#include <algorithm>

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
        m_watchedMs.clear();
        for (const auto& item : history)
            m_watchedMs.push_back(timeOf(QString::fromStdString(item.value("watched_at", ""))).toMSecsSinceEpoch());
    }

    // Guarded by set(); read by the handlers.
    nlohmann::json lastActivities = nlohmann::json::object();
    std::vector<nlohmann::json> history; // newest first, as the service lists it
    nlohmann::json playback = nlohmann::json::array();
    nlohmann::json watchlist = nlohmann::json::array();
    int pageSize = 100; // the most a page holds, whatever "limit" asks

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
    static QDateTime timeOf(const QString& text) { return QDateTime::fromString(text, Qt::ISODateWithMs); }
    // The watches between "start_at" and "end_at" (both included, when given), paged by "page"
    // and "limit" (the stand-in's `pageSize` when absent), newest first, as the service does.
    HttpAnswer historyPage(const HttpRequestRecord& r)
    {
        const QUrlQuery query(QString::fromStdString(r.query));
        const auto number = [&](const char* key, int fallback) {
            bool ok = false;
            const int value = query.queryItemValue(QString::fromLatin1(key)).toInt(&ok);
            return ok && value > 0 ? value : fallback;
        };
        const int page = number("page", 1);
        const int limit = number("limit", pageSize);
        const QDateTime startAt = timeOf(query.queryItemValue(QStringLiteral("start_at"), QUrl::FullyDecoded));
        const QDateTime endAt = timeOf(query.queryItemValue(QStringLiteral("end_at"), QUrl::FullyDecoded));
        std::vector<const nlohmann::json*> chosen;
        for (std::size_t i = 0; i < history.size() && i < m_watchedMs.size(); ++i) {
            if (startAt.isValid() && m_watchedMs[i] < startAt.toMSecsSinceEpoch()) continue;
            if (endAt.isValid() && m_watchedMs[i] > endAt.toMSecsSinceEpoch()) continue;
            chosen.push_back(&history[i]);
        }
        const std::size_t size = std::size_t(std::min(limit, pageSize));
        const std::size_t first = std::size_t(page - 1) * size;
        nlohmann::json items = nlohmann::json::array();
        for (std::size_t i = first; i < chosen.size() && i < first + size; ++i) items.push_back(*chosen[i]);
        const std::size_t pages = chosen.empty() ? 1 : (chosen.size() + size - 1) / size;
        return ok(items).header("X-Pagination-Page-Count", std::to_string(pages));
    }

    TestHttpServer& m_server;
    mutable std::mutex m_mutex;
    std::vector<Push> m_pushes;
    std::vector<qint64> m_watchedMs; // of `history`, read when set() changes it
};

} // namespace vezl::test
