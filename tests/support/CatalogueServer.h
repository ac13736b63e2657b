#pragma once
// A loopback catalogue shaped like the real service: list pages with every field a real answer
// carries (posters and backdrops as full addresses on the same server, dates, votes,
// popularity), the trending list in two languages, related titles, genre look-ups and discover
// pages, each with its own scripted latency. Discover pages are told apart by pieces of their
// query ("with_keywords=901", "page=2"); a discover request that matches nothing gets an
// empty page, a scripted failure a 404 (which the catalogue client does not retry).
// Pictures: JPEGs of the given size in one colour per title, served at the sizes the catalogue
// asks for.
#include "tests/support/TestHttpServer.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace vezl::test {

struct CatalogueTitle {
    std::int64_t id = 0;
    bool series = false;
    std::string name;
    bool backdrop = true;
    std::string overview = "A story told over two hours.";
    std::vector<std::int64_t> genres = {18};
    bool poster = true; // false: "poster_path" is null
};

// A film or series page as the detail request answers it (external ids, images, credits and
// translations appended). Pictures live on the same server (see servePictures(CatalogueDetail)).
struct CatalogueDetail {
    std::int64_t id = 0;
    bool series = false;
    std::string name;
    std::string imdbId; // "" for a title without one
    std::string overview = "A story told over two hours.";
    std::string tagline;
    double rating = 7.5;
    int year = 1999;
    int runtime = 142; // minutes; 0 for none
    std::vector<std::pair<std::int64_t, std::string>> genres = {{18, "دراما"}};
    int cast = 3;                                  // members named "Actor N"
    std::vector<std::int64_t> seasons = {1};       // series only, in document order
    bool logo = true;
    bool backdrop = true;

    static CatalogueDetail film(std::int64_t id, std::string name, std::string imdbId = {})
    {
        CatalogueDetail d;
        d.id = id;
        d.name = std::move(name);
        d.imdbId = std::move(imdbId);
        return d;
    }
    static CatalogueDetail show(std::int64_t id, std::string name, std::string imdbId = {},
                                std::vector<std::int64_t> seasons = {1})
    {
        CatalogueDetail d = film(id, std::move(name), std::move(imdbId));
        d.series = true;
        d.runtime = 55;
        d.seasons = std::move(seasons);
        return d;
    }
};

struct CatalogueEpisode {
    CatalogueEpisode(std::optional<std::int64_t> n, std::string title, std::string text = "An hour of the story.")
        : number(n)
        , name(std::move(title))
        , overview(std::move(text))
    {
    }
    std::optional<std::int64_t> number;
    std::string name;
    std::string overview;
    bool still = true;
};

class CatalogueServer {
public:
    using Latency = std::chrono::milliseconds;

    // Serves under "<prefix>" (the API base is server.url(prefix)).
    explicit CatalogueServer(TestHttpServer& server, std::string prefix = "/3");

    // A list page of these titles, as the service writes it.
    std::string listPage(const std::vector<CatalogueTitle>& titles, int page = 1) const;

    // "/movie/<id>" or "/tv/<id>": the whole page (replaces genres() for that title).
    void detail(const CatalogueDetail& title, Latency latency = {});
    void detailFails(std::int64_t id, bool series, Latency latency = {});
    // "/tv/<id>/season/<n>"; the gate, when given, holds the answer until it opens.
    void season(std::int64_t id, std::int64_t number, const std::vector<CatalogueEpisode>& episodes, Latency latency = {},
                std::shared_ptr<HttpGate> gate = nullptr);
    // The page's backdrop ("/t/p/w1280/d<id>.jpg"), poster, logo ("/t/p/w300/l<id>.png"), cast
    // portraits ("/t/p/w185/c<id>-<n>.jpg") and the stills of `episodes` of season `season`.
    void servePictures(const CatalogueDetail& title, Latency latency = {});
    void serveStills(std::int64_t id, std::int64_t season, const std::vector<CatalogueEpisode>& episodes);

    // "/trending/all/week" (the Arabic request: the same list with `arabic` overviews).
    void trending(std::vector<CatalogueTitle> titles, std::map<std::int64_t, std::string> arabic, Latency latency = {});
    void trendingFails(Latency latency = {});
    // "/movie/<id>/recommendations" or "/tv/<id>/recommendations".
    void related(std::int64_t id, bool series, std::vector<CatalogueTitle> titles, Latency latency = {});
    // "/movie/<id>" or "/tv/<id>" with only the genres.
    void genres(std::int64_t id, bool series, std::vector<std::int64_t> genreIds, Latency latency = {});
    // A discover page for the requests whose query holds every piece of `match`.
    void discover(bool series, std::vector<std::string> match, std::vector<CatalogueTitle> titles, Latency latency = {});
    void discoverFails(bool series, std::vector<std::string> match, Latency latency = {});
    // Latency of every discover request that matches nothing scripted, and the page it gets
    // (empty unless given).
    void discoverDefaultLatency(Latency latency);
    void discoverDefaultPage(std::vector<CatalogueTitle> titles);

    // "/search/multi": the titles whose name holds the query (any case), the page the service
    // would send; and a search that fails (a 404, which the client does not retry).
    void search(std::vector<CatalogueTitle> titles, Latency latency = {});
    void searchFails(Latency latency = {});

    // Every title's poster ("/t/p/w342/p<id>.jpg") and backdrop ("/t/p/w1280/b<id>.jpg").
    void servePictures(const std::vector<CatalogueTitle>& titles, int width = 500, int height = 750);
    std::string posterUrl(std::int64_t id) const;

    struct Routes;

private:
    TestHttpServer& m_server;
    std::string m_prefix;
    std::shared_ptr<Routes> m_routes;
};

// A baseline JPEG of one colour (RGB), `quality` 0-100.
std::string solidJpeg(int width, int height, std::uint32_t rgb, int quality = 85);

} // namespace vezl::test
