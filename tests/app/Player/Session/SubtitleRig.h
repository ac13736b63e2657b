#pragma once
// A film's player whose subtitle discovery runs for real, over a real subtitle resolver.
#include "tests/app/Data/Subs/Services/ResolverTestKit.h"
#include "tests/app/Player/Session/PlayerModelRig.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vezl::test {

// One subtitle row of a service: what it is called, the file it downloads, and whether that
// file is there.
struct SubsRow {
    std::string title;
    std::string file;
    bool downloads = true;
};

inline std::string subsSrt(const std::string& text) { return "1\n00:00:01,000 --> 00:00:03,000\n" + text + "\n"; }

// A player over a loopback add-on whose subtitle services live on `site`; the services' own
// time limits run on `subsScheduler`.
struct SubtitleRig {
    PlayerRig rig;
    ResolverSite site;
    plat::FakeScheduler subsScheduler;
    std::unique_ptr<SubtitleResolver> resolver = site.resolver(subsScheduler);
    std::shared_ptr<HttpGate> gate = std::make_shared<HttpGate>();

    // The add-on offers the film at these paths of the media origin.
    explicit SubtitleRig(const std::vector<std::string>& sources = {"/film.m3u8"})
    {
        rig.serveSources("movie", "tt0111161", sources);
    }
    ~SubtitleRig() { gate->open(); }

    std::unique_ptr<PlayerModel> film()
    {
        auto services = rig.services();
        services.subtitleDiscovery = true;
        services.subtitleResolver = resolver.get();
        return std::make_unique<PlayerModel>(PlaybackTarget::fromRoute(filmRoute()), *rig.env, std::move(services));
    }

    void serveFiles(const std::vector<SubsRow>& rows)
    {
        for (const auto& row : rows)
            site.site.serve(row.file, row.downloads ? HttpAnswer::bytes(subsSrt(row.title)) : HttpAnswer::status(404));
    }

    // Wyzie lists `rows` for the languages in `languages` and nothing for any other.
    void wyzie(std::vector<std::string> languages, const std::vector<SubsRow>& rows)
    {
        serveFiles(rows);
        nlohmann::json list = nlohmann::json::array();
        for (const auto& row : rows)
            list.push_back({{"url", site.site.url(row.file)}, {"display", row.title}, {"format", "srt"}});
        site.site.handle("/wyzie/search", [languages, list](const HttpRequestRecord& r) {
            const auto at = r.query.find("language=");
            const std::string lang = at == std::string::npos ? "" : r.query.substr(at + 9, 2);
            const bool listed = std::find(languages.begin(), languages.end(), lang) != languages.end();
            return HttpAnswer::bytes(listed ? list.dump() : "[]", "application/json");
        });
    }

    void subdl(const std::vector<SubsRow>& rows)
    {
        serveFiles(rows);
        nlohmann::json list = nlohmann::json::array();
        for (const auto& row : rows) list.push_back({{"url", row.file}, {"release_name", row.title}});
        site.site.serve("/subdl/api/v1/subtitles",
                        HttpAnswer::bytes(nlohmann::json{{"subtitles", list}}.dump(), "application/json"));
    }

    // Tesk fails outright and OpenSubtitles never answers: neither may hold the others up.
    void breakTwoServices()
    {
        site.site.serve("/tesk/api/subtitles/movie/278", HttpAnswer::status(500));
        site.site.serve("/os/search/imdbid-0111161/sublanguageid-ara", HttpAnswer::bytes("[]").stallBeforeHead(gate));
    }

    // Starts the film and lets discovery run to its end, the silent service's limit included.
    void startAndDiscover(PlayerModel& model)
    {
        rig.startAndWait(model);
        ASSERT_TRUE(waitUntil([&] { return !site.site.requests("/subdl/api/v1/subtitles").empty(); }));
        ASSERT_TRUE(waitUntil([&] { return subsScheduler.pendingCount() <= 1; }));
        subsScheduler.advance(std::chrono::seconds(12));
        ASSERT_TRUE(waitUntil([&] { return !model.subCandidates().isEmpty(); }));
    }

    bool requested(const std::string& file) const { return !site.site.requests(file).empty(); }
};

} // namespace vezl::test
