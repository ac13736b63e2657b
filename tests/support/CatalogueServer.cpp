#include "tests/support/CatalogueServer.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vezl::test {

struct CatalogueServer::Routes {
    struct Discover {
        std::vector<std::string> match;
        std::string body; // empty: a 404
        Latency latency{};
    };
    std::mutex mutex;
    std::map<bool, std::vector<Discover>> discover; // by series
    Latency defaultLatency{};
    std::string defaultPage;
};

namespace {

HttpAnswer json(std::string body, CatalogueServer::Latency latency)
{
    auto answer = HttpAnswer::bytes(std::move(body), "application/json;charset=utf-8");
    if (latency.count() > 0) answer.stallBeforeHead(latency);
    return answer;
}

std::uint32_t colourOf(std::int64_t id)
{
    const QColor c = QColor::fromHsv(int((id * 47) % 360), 160, 200);
    return (std::uint32_t(c.red()) << 16) | (std::uint32_t(c.green()) << 8) | std::uint32_t(c.blue());
}

} // namespace

std::string solidJpeg(int width, int height, std::uint32_t rgb, int quality)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(rgb));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes.toStdString();
}

CatalogueServer::CatalogueServer(TestHttpServer& server, std::string prefix)
    : m_server(server)
    , m_prefix(std::move(prefix))
    , m_routes(std::make_shared<Routes>())
{
    for (const bool series : {false, true}) {
        const std::string path = m_prefix + (series ? "/discover/tv" : "/discover/movie");
        std::weak_ptr<Routes> weak = m_routes;
        m_routes->defaultPage = listPage({});
        m_server.handle(path, [weak, series](const HttpRequestRecord& request) {
            auto routes = weak.lock();
            if (!routes) return HttpAnswer::status(503);
            std::lock_guard lock(routes->mutex);
            for (const auto& d : routes->discover[series]) {
                const bool hit = std::all_of(d.match.begin(), d.match.end(), [&](const std::string& piece) {
                    return request.query.find(piece) != std::string::npos;
                });
                if (!hit) continue;
                auto answer = d.body.empty() ? HttpAnswer::status(404, "{\"status_code\":34}", "application/json")
                                             : json(d.body, {});
                if (d.latency.count() > 0) answer.stallBeforeHead(d.latency);
                return answer;
            }
            return json(routes->defaultPage, routes->defaultLatency);
        });
    }
}

std::string CatalogueServer::posterUrl(std::int64_t id) const
{
    return m_server.url("/t/p/w342/p" + std::to_string(id) + ".jpg");
}

std::string CatalogueServer::listPage(const std::vector<CatalogueTitle>& titles, int page) const
{
    nlohmann::json results = nlohmann::json::array();
    for (const auto& t : titles) {
        nlohmann::json entry = {
            {"adult", false},
            {"id", t.id},
            {"original_language", "en"},
            {"overview", t.overview},
            {"poster_path", m_server.url("/t/p/w500/p" + std::to_string(t.id) + ".jpg")},
            {"backdrop_path", t.backdrop ? nlohmann::json(m_server.url("/t/p/original/b" + std::to_string(t.id) + ".jpg"))
                                         : nlohmann::json(nullptr)},
            {"media_type", t.series ? "tv" : "movie"},
            {"genre_ids", t.genres},
            {"popularity", 42.5 + double(t.id % 100)},
            {"vote_average", 6.5 + double(t.id % 30) / 10.0},
            {"vote_count", 1200 + t.id % 5000},
        };
        if (t.series) {
            entry["name"] = t.name;
            entry["original_name"] = t.name;
            entry["first_air_date"] = "2016-07-15";
            entry["origin_country"] = {"US"};
        } else {
            entry["title"] = t.name;
            entry["original_title"] = t.name;
            entry["release_date"] = "1999-03-31";
            entry["video"] = false;
        }
        results.push_back(entry);
    }
    return nlohmann::json{{"page", page}, {"results", results}, {"total_pages", 500}, {"total_results", 10000}}.dump();
}

void CatalogueServer::trending(std::vector<CatalogueTitle> titles, std::map<std::int64_t, std::string> arabic,
                               Latency latency)
{
    const std::string english = listPage(titles);
    for (auto& t : titles) {
        const auto it = arabic.find(t.id);
        t.overview = it == arabic.end() ? "" : it->second;
    }
    const std::string translated = listPage(titles);
    m_server.handle(m_prefix + "/trending/all/week", [english, translated, latency](const HttpRequestRecord& request) {
        const bool ar = request.query.find("language=ar-SA") != std::string::npos;
        return json(ar ? translated : english, latency);
    });
}

void CatalogueServer::trendingFails(Latency latency)
{
    auto answer = HttpAnswer::status(404, "{\"status_code\":34}", "application/json");
    if (latency.count() > 0) answer.stallBeforeHead(latency);
    m_server.serve(m_prefix + "/trending/all/week", answer);
}

void CatalogueServer::related(std::int64_t id, bool series, std::vector<CatalogueTitle> titles, Latency latency)
{
    const std::string base = m_prefix + (series ? "/tv/" : "/movie/") + std::to_string(id);
    m_server.serve(base + "/recommendations", json(listPage(titles), latency));
}

void CatalogueServer::genres(std::int64_t id, bool series, std::vector<std::int64_t> genreIds, Latency latency)
{
    nlohmann::json list = nlohmann::json::array();
    for (const auto g : genreIds) list.push_back({{"id", g}, {"name", "Genre " + std::to_string(g)}});
    const nlohmann::json body = {{"id", id}, {"genres", list}};
    m_server.serve(m_prefix + (series ? "/tv/" : "/movie/") + std::to_string(id), json(body.dump(), latency));
}

void CatalogueServer::discover(bool series, std::vector<std::string> match, std::vector<CatalogueTitle> titles,
                               Latency latency)
{
    std::lock_guard lock(m_routes->mutex);
    m_routes->discover[series].push_back({std::move(match), listPage(titles), latency});
}

void CatalogueServer::discoverFails(bool series, std::vector<std::string> match, Latency latency)
{
    std::lock_guard lock(m_routes->mutex);
    m_routes->discover[series].push_back({std::move(match), std::string(), latency});
}

void CatalogueServer::discoverDefaultLatency(Latency latency)
{
    std::lock_guard lock(m_routes->mutex);
    m_routes->defaultLatency = latency;
}

void CatalogueServer::discoverDefaultPage(std::vector<CatalogueTitle> titles)
{
    const std::string page = listPage(titles);
    std::lock_guard lock(m_routes->mutex);
    m_routes->defaultPage = page;
}

void CatalogueServer::servePictures(const std::vector<CatalogueTitle>& titles, int width, int height)
{
    for (const auto& t : titles) {
        const std::string poster = solidJpeg(width, height, colourOf(t.id));
        const std::string backdrop = solidJpeg(height * 16 / 9, height, colourOf(t.id + 7));
        m_server.serve("/t/p/w342/p" + std::to_string(t.id) + ".jpg", HttpAnswer::bytes(poster, "image/jpeg"));
        m_server.serve("/t/p/w1280/b" + std::to_string(t.id) + ".jpg", HttpAnswer::bytes(backdrop, "image/jpeg"));
    }
}

} // namespace vezl::test
