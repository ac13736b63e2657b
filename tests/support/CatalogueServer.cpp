/*
 * Fakes a film and TV catalogue JSON API on top of a TestHttpServer, registering answers under a
 * path prefix and generated images under /t/p paths. listPage builds the list bodies that
 * trending, related, discover and search share. detail, season and genres build single-item
 * bodies, and the picture methods serve solid-colour JPEGs and a PNG logo at the URLs those bodies
 * embed. Discover rules sit in a mutex-guarded Routes object shared with the server's handlers, so
 * a rule added after construction applies from the next request on. Latency arguments delay the
 * head of each answer.
 */
#include "tests/support/CatalogueServer.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vezl::test {

// Mutable discover state. Handlers hold it only through a weak pointer, so a handler that runs
// after the CatalogueServer is gone finds it expired and answers 503.
struct CatalogueServer::Routes {
    struct Discover {
        // Query pieces that must all appear as substrings of the query; an empty list matches any
        // query.
        std::vector<std::string> match;
        std::string body; // empty: a 404
        Latency latency{};
    };
    std::mutex mutex;
    // Rules for films under false and for series under true, tried in the order they were added.
    std::map<bool, std::vector<Discover>> discover; // by series
    // Latency and page for discover requests that no rule matches.
    Latency defaultLatency{};
    std::string defaultPage;
};

namespace {

// Wraps a body as JSON and, for a positive latency, holds the head back that long; zero adds no
// stall.
HttpAnswer json(std::string body, CatalogueServer::Latency latency)
{
    auto answer = HttpAnswer::bytes(std::move(body), "application/json;charset=utf-8");
    if (latency.count() > 0) answer.stallBeforeHead(latency);
    return answer;
}

// The colour depends only on the id, so a title's pictures look the same on every run. The hue is
// id*47 mod 360 (id 1 gives 47, id 8 gives 16), with fixed saturation and value, packed as
// 0xRRGGBB.
std::uint32_t colourOf(std::int64_t id)
{
    const QColor c = QColor::fromHsv(int((id * 47) % 360), 160, 200);
    return (std::uint32_t(c.red()) << 16) | (std::uint32_t(c.green()) << 8) | std::uint32_t(c.blue());
}

} // namespace

// Encodes an image of one colour as JPEG bytes at the given quality, through an in-memory buffer.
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
    // One handler for each discover path, film and tv.
    for (const bool series : {false, true}) {
        const std::string path = m_prefix + (series ? "/discover/tv" : "/discover/movie");
        // A weak pointer, so the handler does not keep Routes alive past its CatalogueServer.
        std::weak_ptr<Routes> weak = m_routes;
        // Until discoverDefaultPage is called, unmatched queries get a page with no results.
        m_routes->defaultPage = listPage({});
        m_server.handle(path, [weak, series](const HttpRequestRecord& request) {
            auto routes = weak.lock();
            // Routes gone means the owner was destroyed, so the answer is 503.
            if (!routes) return HttpAnswer::status(503);
            // Held for the scan, so a rule added from the test thread does not race with this
            // request.
            std::lock_guard lock(routes->mutex);
            for (const auto& d : routes->discover[series]) {
                // A plain substring test on the raw query: the piece "page=2" hits
                // "language=en&page=2", and also "page=20".
                const bool hit = std::all_of(d.match.begin(), d.match.end(), [&](const std::string& piece) {
                    return request.query.find(piece) != std::string::npos;
                });
                if (!hit) continue;
                // An empty body marks a rule made by discoverFails.
                auto answer = d.body.empty() ? HttpAnswer::status(404, "{\"status_code\":34}", "application/json")
                                             : json(d.body, {});
                // Latency is applied once, here, because json was given zero.
                if (d.latency.count() > 0) answer.stallBeforeHead(d.latency);
                return answer;
            }
            // No rule matched: the default page with the default latency.
            return json(routes->defaultPage, routes->defaultLatency);
        });
    }
}

// The poster URL in the w342 size that servePictures serves, keyed by id.
std::string CatalogueServer::posterUrl(std::int64_t id) const
{
    return m_server.url("/t/p/w342/p" + std::to_string(id) + ".jpg");
}

// Builds one list page in the catalogue's shape. A missing poster or backdrop becomes JSON null,
// and series and films get different name and date fields.
std::string CatalogueServer::listPage(const std::vector<CatalogueTitle>& titles, int page) const
{
    nlohmann::json results = nlohmann::json::array();
    for (const auto& t : titles) {
        // Scores come from the id, so they differ between titles but stay fixed for each one: id
        // 123 gives popularity 65.5, vote_average 6.8 and vote_count 1323.
        nlohmann::json entry = {
            {"adult", false},
            {"id", t.id},
            {"original_language", "en"},
            {"overview", t.overview},
            {"poster_path", t.poster ? nlohmann::json(m_server.url("/t/p/w500/p" + std::to_string(t.id) + ".jpg"))
                                     : nlohmann::json(nullptr)},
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
    // The totals are fixed, however many titles are given.
    return nlohmann::json{{"page", page}, {"results", results}, {"total_pages", 500}, {"total_results", 10000}}.dump();
}

// Builds two pages up front: one with the English overviews, and one with the same titles carrying
// their Arabic overview.
void CatalogueServer::trending(std::vector<CatalogueTitle> titles, std::map<std::int64_t, std::string> arabic,
                               Latency latency)
{
    const std::string english = listPage(titles);
    for (auto& t : titles) {
        const auto it = arabic.find(t.id);
        // A title with no Arabic entry gets an empty overview.
        t.overview = it == arabic.end() ? "" : it->second;
    }
    const std::string translated = listPage(titles);
    // The handler captures copies of both pages, so it holds nothing of this object.
    m_server.handle(m_prefix + "/trending/all/week", [english, translated, latency](const HttpRequestRecord& request) {
        // Chooses the page by a substring of the raw query.
        const bool ar = request.query.find("language=ar-SA") != std::string::npos;
        return json(ar ? translated : english, latency);
    });
}

// A standing 404 for the trending path, with the same latency rule as json.
void CatalogueServer::trendingFails(Latency latency)
{
    auto answer = HttpAnswer::status(404, "{\"status_code\":34}", "application/json");
    if (latency.count() > 0) answer.stallBeforeHead(latency);
    m_server.serve(m_prefix + "/trending/all/week", answer);
}

// Recommendations for one title, under /tv/ or /movie/ as series selects.
void CatalogueServer::related(std::int64_t id, bool series, std::vector<CatalogueTitle> titles, Latency latency)
{
    const std::string base = m_prefix + (series ? "/tv/" : "/movie/") + std::to_string(id);
    m_server.serve(base + "/recommendations", json(listPage(titles), latency));
}

// A minimal detail body with only the id and the genre list; each genre is named "Genre " plus its
// id.
void CatalogueServer::genres(std::int64_t id, bool series, std::vector<std::int64_t> genreIds, Latency latency)
{
    nlohmann::json list = nlohmann::json::array();
    for (const auto g : genreIds) list.push_back({{"id", g}, {"name", "Genre " + std::to_string(g)}});
    const nlohmann::json body = {{"id", id}, {"genres", list}};
    // Uses the same path as detail for that id.
    m_server.serve(m_prefix + (series ? "/tv/" : "/movie/") + std::to_string(id), json(body.dump(), latency));
}

// Full detail body for one title. Cast, logo and picture URLs are built from the id.
void CatalogueServer::detail(const CatalogueDetail& t, Latency latency)
{
    const std::string id = std::to_string(t.id);
    nlohmann::json genres = nlohmann::json::array();
    for (const auto& [gid, name] : t.genres) genres.push_back({{"id", gid}, {"name", name}});
    nlohmann::json cast = nlohmann::json::array();
    // Cast member i gets id id*100+i and a profile picture URL; title 7, member 2 gets 702 and
    // c7-2.jpg.
    for (int i = 0; i < t.cast; ++i)
        cast.push_back({{"id", t.id * 100 + i},
                        {"name", "Actor " + std::to_string(i + 1)},
                        {"character", "Role " + std::to_string(i + 1)},
                        {"profile_path", m_server.url("/t/p/w185/c" + id + "-" + std::to_string(i) + ".jpg")},
                        {"order", i}});
    nlohmann::json logos = nlohmann::json::array();
    // A logo entry only when t.logo is set; otherwise the list stays empty.
    if (t.logo) logos.push_back({{"file_path", m_server.url("/t/p/original/l" + id + ".png")}, {"iso_639_1", "en"}});
    nlohmann::json body = {
        {"id", t.id},
        {"original_language", "en"},
        {"overview", t.overview},
        {"tagline", t.tagline},
        {"poster_path", m_server.url("/t/p/w500/p" + id + ".jpg")},
        {"backdrop_path", t.backdrop ? nlohmann::json(m_server.url("/t/p/original/d" + id + ".jpg")) : nlohmann::json(nullptr)},
        {"vote_average", t.rating},
        {"vote_count", 4200},
        {"genres", genres},
        {"external_ids", {{"imdb_id", t.imdbId.empty() ? nlohmann::json(nullptr) : nlohmann::json(t.imdbId)}}},
        {"images", {{"logos", logos}}},
        {"credits", {{"cast", cast}}},
        {"translations", {{"translations", nlohmann::json::array()}}},
    };
    // Dates use the given year with a fixed month and day.
    const std::string date = std::to_string(t.year) + "-03-31";
    if (t.series) {
        body["name"] = t.name;
        body["original_name"] = t.name;
        body["first_air_date"] = date;
        // An empty array when runtime is not positive.
        body["episode_run_time"] = t.runtime > 0 ? nlohmann::json::array({t.runtime}) : nlohmann::json::array();
        nlohmann::json seasons = nlohmann::json::array();
        // Season n gets id id*10+n and a fixed count of 8 episodes.
        for (const auto n : t.seasons)
            seasons.push_back({{"id", t.id * 10 + n}, {"season_number", n}, {"name", "Season " + std::to_string(n)},
                               {"episode_count", 8}, {"air_date", date}});
        body["seasons"] = seasons;
    } else {
        body["title"] = t.name;
        body["original_title"] = t.name;
        body["release_date"] = date;
        // Films also carry the IMDb id at top level, null when it is empty.
        body["imdb_id"] = t.imdbId.empty() ? nlohmann::json(nullptr) : nlohmann::json(t.imdbId);
        body["runtime"] = t.runtime;
    }
    m_server.serve(m_prefix + (t.series ? "/tv/" : "/movie/") + id, json(body.dump(), latency));
}

void CatalogueServer::detailFails(std::int64_t id, bool series, Latency latency)
{
    auto answer = HttpAnswer::status(404, "{\"status_code\":34}", "application/json");
    if (latency.count() > 0) answer.stallBeforeHead(latency);
    m_server.serve(m_prefix + (series ? "/tv/" : "/movie/") + std::to_string(id), answer);
}

void CatalogueServer::season(std::int64_t id, std::int64_t number, const std::vector<CatalogueEpisode>& episodes,
                             Latency latency, std::shared_ptr<HttpGate> gate)
{
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t i = 0; i < episodes.size(); ++i) {
        const auto& e = episodes[i];
        // Episode ids come from title, season and index: title 7, season 2, index 3 gives 7203.
        nlohmann::json entry = {{"id", id * 1000 + number * 100 + std::int64_t(i)},
                                {"season_number", number},
                                {"name", e.name},
                                {"overview", e.overview},
                                {"air_date", "2016-07-15"}};
        // A missing number becomes JSON null.
        entry["episode_number"] = e.number ? nlohmann::json(*e.number) : nlohmann::json(nullptr);
        // A still URL needs both a still and a number, because the number is part of the file
        // name.
        entry["still_path"] = e.still && e.number
            ? nlohmann::json(m_server.url("/t/p/original/s" + std::to_string(id) + "-" + std::to_string(number) + "-" +
                                          std::to_string(*e.number) + ".jpg"))
            : nlohmann::json(nullptr);
        list.push_back(entry);
    }
    const nlohmann::json body = {{"id", id * 10 + number}, {"season_number", number}, {"name", "Season"}, {"episodes", list}};
    auto answer = json(body.dump(), latency);
    // With a gate, the head also waits for the gate to open, on top of any latency.
    if (gate) answer.stallBeforeHead(gate);
    m_server.serve(m_prefix + "/tv/" + std::to_string(id) + "/season/" + std::to_string(number), answer);
}

// Serves the detail page's pictures: backdrop, poster, logo and one portrait per cast member, each
// delayed by latency before its head.
void CatalogueServer::servePictures(const CatalogueDetail& t, Latency latency)
{
    const std::string id = std::to_string(t.id);
    auto picture = [latency](std::string bytes, const char* type) {
        auto answer = HttpAnswer::bytes(std::move(bytes), type);
        if (latency.count() > 0) answer.stallBeforeHead(latency);
        return answer;
    };
    m_server.serve("/t/p/w1280/d" + id + ".jpg", picture(solidJpeg(1280, 720, colourOf(t.id + 7)), "image/jpeg"));
    m_server.serve("/t/p/w342/p" + id + ".jpg", picture(solidJpeg(342, 513, colourOf(t.id)), "image/jpeg"));
    // Narrower than the title page's 420 x 120 box, as most logos are: fitted, it leaves room
    // beside it, so where it sits in the box shows.
    QImage logo(400, 160, QImage::Format_ARGB32);
    // Transparent canvas with an opaque near-white band 360 by 80 pixels from (20, 40), so the
    // logo's edges stand clear inside a transparent margin.
    logo.fill(Qt::transparent);
    for (int y = 40; y < 120; ++y) {
        for (int x = 20; x < 380; ++x) logo.setPixelColor(x, y, QColor(250, 250, 250));
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    logo.save(&buffer, "PNG");
    // PNG keeps the transparency that JPEG would lose.
    m_server.serve("/t/p/w300/l" + id + ".png", picture(png.toStdString(), "image/png"));
    for (int i = 0; i < t.cast; ++i)
        m_server.serve("/t/p/w185/c" + id + "-" + std::to_string(i) + ".jpg",
                       picture(solidJpeg(185, 278, colourOf(t.id * 100 + i)), "image/jpeg"));
}

// Skips episodes without a number or a still, the same cases for which season gives no still URL.
void CatalogueServer::serveStills(std::int64_t id, std::int64_t season, const std::vector<CatalogueEpisode>& episodes)
{
    for (const auto& e : episodes) {
        if (!e.number || !e.still) continue;
        m_server.serve("/t/p/w300/s" + std::to_string(id) + "-" + std::to_string(season) + "-" + std::to_string(*e.number) +
                           ".jpg",
                       HttpAnswer::bytes(solidJpeg(300, 169, colourOf(id * 31 + *e.number)), "image/jpeg"));
    }
}

// Adds a rule that is tried after those added earlier; its page is built while the lock is held.
void CatalogueServer::discover(bool series, std::vector<std::string> match, std::vector<CatalogueTitle> titles,
                               Latency latency)
{
    std::lock_guard lock(m_routes->mutex);
    m_routes->discover[series].push_back({std::move(match), listPage(titles), latency});
}

// A rule with an empty body, so the requests it matches get a 404.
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
    // Builds the page before locking, so the lock covers only the assignment.
    const std::string page = listPage(titles);
    std::lock_guard lock(m_routes->mutex);
    m_routes->defaultPage = page;
}

void CatalogueServer::search(std::vector<CatalogueTitle> titles, Latency latency)
{
    // A copy of this server's face: the handler may run after this object is gone.
    auto page = [self = *this](const std::vector<CatalogueTitle>& found) { return self.listPage(found); };
    m_server.handle(m_prefix + "/search/multi", [titles, latency, page](const HttpRequestRecord& request) {
        const QUrlQuery query(QString::fromStdString(request.query));
        // The query parameter is fully decoded and trimmed; empty text finds nothing.
        const QString text = query.queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded).trimmed();
        std::vector<CatalogueTitle> found;
        for (const auto& t : titles) {
            // A case-insensitive substring match on the name, keeping the order of titles.
            if (!text.isEmpty() && QString::fromStdString(t.name).contains(text, Qt::CaseInsensitive)) found.push_back(t);
        }
        return json(page(found), latency);
    });
}

void CatalogueServer::searchFails(Latency latency)
{
    auto answer = HttpAnswer::status(404, "{\"status_code\":34}", "application/json");
    if (latency.count() > 0) answer.stallBeforeHead(latency);
    m_server.serve(m_prefix + "/search/multi", answer);
}

// Serves a poster and a backdrop for each list title at the given poster size. The backdrop is
// 16:9 at the same height, so a height of 720 gives 1280 wide.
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
