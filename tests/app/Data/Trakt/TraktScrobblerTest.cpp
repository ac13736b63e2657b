/*
 * Drives TraktScrobbler against a local fake server and checks which scrobble request, if any,
 * each playback call sends. ScrobbleRig links profile p with a stored token, answers every
 * scrobble path with 201, and installs an episode resolver that counts its calls and gives ids of
 * its own only for series 10, season 1, episode 2. The state-machine test walks a scripted table
 * of Steps on one scrobbler, comparing the state after each call and either the newest request or
 * the absence of any new one after a short wait. The second test checks that a refused token is
 * refreshed once and that an unlinked account sends nothing.
 */
#include "app/Data/Trakt/TraktScrobbler.h"
#include "tests/app/Data/Trakt/TraktTestKit.h"

#include <gtest/gtest.h>

using namespace vezl;
using namespace vezl::test;
using namespace std::chrono_literals;
using Ctx = TraktScrobbler::Context;
using State = TraktScrobbler::SessionState;

namespace {

// Scrobble answers are served before any call, and the scrobbler is built on the rig's api and
// auth after the token is linked.
struct ScrobbleRig : TraktRig {
    std::unique_ptr<TraktScrobbler> scrobbler;
    // Counts resolver calls so a step can show that a stop reused the reference found at start.
    int resolverCalls = 0;

    ScrobbleRig()
    {
        for (const char* path : {"/scrobble/start", "/scrobble/pause", "/scrobble/stop"})
            server.serve(path, jsonAnswer(R"({"id":1})", 201));
        link(QStringLiteral("p"), blob(QStringLiteral("TOKEN")));
        scrobbler = std::make_unique<TraktScrobbler>(*api, *auth);
        // Episode 2 of season 1 of series 10 is renumbered by the catalogue: it has its own ids.
        scrobbler->episodeRefResolver = [this](Ctx ctx) -> QCoro::Task<std::optional<TraktScrobbleBody::EpisodeRef>> {
            ++resolverCalls;
            // Any other context resolves to nullopt; the expected bodies show such episodes are
            // then sent as show ids plus season and number.
            if (ctx.tmdbId == 10 && ctx.season == 1 && ctx.episode == 2)
                co_return TraktScrobbleBody::EpisodeRef{std::nullopt, std::nullopt,
                                                        TraktIds{std::nullopt, std::nullopt, std::nullopt, 555}};
            co_return std::nullopt;
        };
    }
};

// One row of the script: a label, the call, the state expected after it, the path of the request
// it must send, and an optional JSON body; a null body skips the body check.
struct Step {
    const char* name;
    std::function<void(TraktScrobbler&)> action;
    State after;
    const char* request; // the path sent, or nullptr for none
    const char* body = nullptr;
};

} // namespace

TEST(TraktScrobbler, StateMachine)
{
    ScrobbleRig rig;
    // Contexts are given in the order imdb id, TMDB id, type, season, episode, as the resolver and
    // expected bodies show.
    const Ctx film{QStringLiteral("tt1"), 1, QStringLiteral("movie"), 3, 4};
    const Ctx remapped{QStringLiteral("tt9"), 10, QStringLiteral("tv"), 1, 2};
    const Ctx plain{QString(), 20, QStringLiteral("tv"), 2, 7};
    const Ctx noIds{QString(), std::nullopt, QStringLiteral("movie"), std::nullopt, std::nullopt};
    const Ctx noEpisode{QStringLiteral("tt5"), std::nullopt, QStringLiteral("tv"), 1, std::nullopt};

    // Rows share one scrobbler and run in order, so each depends on those before: a start or pause
    // repeated in the same state sends nothing, a start from paused sends a new start, a start for
    // another title sends start at once, progress is clamped to 0..100, and stop sends only from a
    // live session.
    const std::vector<Step> steps = {
        {"stop without a session", [](auto& s) { s.stop(50); }, State::idle, nullptr},
        {"start a film, 120 % sent as 100", [&](auto& s) { s.start(film, 120); }, State::started, "/scrobble/start",
         R"({"movie":{"ids":{"imdb":"tt1","tmdb":1}},"progress":100})"},
        {"start again", [&](auto& s) { s.start(film, 30); }, State::started, nullptr},
        {"pause", [](auto& s) { s.pause(40); }, State::paused, "/scrobble/pause",
         R"({"movie":{"ids":{"imdb":"tt1","tmdb":1}},"progress":40})"},
        {"pause again", [](auto& s) { s.pause(41); }, State::paused, nullptr},
        {"resume", [&](auto& s) { s.start(film, 41); }, State::started, "/scrobble/start"},
        {"seek while playing", [&](auto& s) { s.start(film, 70); }, State::started, nullptr},
        {"another title, negative sent as 0", [&](auto& s) { s.start(remapped, -5); }, State::started,
         "/scrobble/start", R"({"episode":{"ids":{"tmdb":555}},"progress":0})"},
        {"end at 85 % with the cached reference", [](auto& s) { s.stop(85); }, State::idle, "/scrobble/stop",
         R"({"episode":{"ids":{"tmdb":555}},"progress":85})"},
        {"stop again", [](auto& s) { s.stop(85); }, State::idle, nullptr},
        {"episode by series, season and number", [&](auto& s) { s.start(plain, 10); }, State::started,
         "/scrobble/start", R"({"show":{"ids":{"tmdb":20}},"episode":{"season":2,"number":7},"progress":10})"},
        {"end at 80 %", [](auto& s) { s.stop(80); }, State::idle, "/scrobble/stop",
         R"({"show":{"ids":{"tmdb":20}},"episode":{"season":2,"number":7},"progress":80})"},
        {"title without ids", [&](auto& s) { s.start(noIds, 10); }, State::idle, nullptr},
        {"episode without number: session, no request", [&](auto& s) { s.start(noEpisode, 10); }, State::started,
         nullptr},
    };

    // Number of requests the server should hold so far; it grows only on rows that expect a
    // request.
    std::size_t sent = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const int resolverBefore = rig.resolverCalls;
        step.action(*rig.scrobbler);
        EXPECT_EQ(rig.scrobbler->state(), step.after);
        if (!step.request) {
            // Waiting 40 ms gives any stray asynchronous send time to arrive before asserting the
            // count did not grow.
            spinFor(40ms);
            EXPECT_EQ(rig.server.requests().size(), sent);
            continue;
        }
        // Waits for the total to reach the next count, then inspects the newest request.
        ASSERT_TRUE(rig.server.waitForRequests({}, ++sent));
        const auto request = rig.server.requests().back();
        EXPECT_EQ(request.path, step.request);
        EXPECT_EQ(request.header("Authorization"), "Bearer TOKEN");
        if (step.body) {
            EXPECT_EQ(nlohmann::json::parse(request.body), nlohmann::json::parse(step.body));
        }
        // A stop after a resolved start uses the cached reference without a lookup.
        if (request.path == "/scrobble/stop" && request.body.find("555") != std::string::npos) {
            EXPECT_EQ(rig.resolverCalls, resolverBefore);
        }
    }
}

TEST(TraktScrobbler, RefusedTokenIsRefreshedOnceAndUnlinkedSendsNothing)
{
    ScrobbleRig rig;
    // Two 401 answers are queued for start; the refreshed retry meets the second one.
    rig.server.enqueue("/scrobble/start", jsonAnswer("{}", 401));
    rig.server.enqueue("/scrobble/start", jsonAnswer("{}", 401));
    rig.server.serve("/oauth/token", jsonAnswer(tokenJson("FRESH", "R2", 7776000, 1'767'225'600)));
    // No season or episode: the context is a film.
    rig.scrobbler->start(Ctx{QStringLiteral("tt1"), 1, QStringLiteral("movie"), {}, {}}, 10);
    ASSERT_TRUE(rig.server.waitForRequests("/scrobble/start", 2));
    // The extra wait shows that no third start follows the second refusal.
    spinFor(50ms);
    const auto starts = rig.server.requests("/scrobble/start");
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1].header("Authorization"), "Bearer FRESH");
    // One refresh for two refusals: the retry is not refreshed again.
    EXPECT_EQ(rig.server.requests("/oauth/token").size(), 1u);

    // After unlink, pause and stop send nothing and do not move the state off started.
    rig.auth->unlink();
    rig.server.clearRequests();
    rig.scrobbler->pause(20);
    rig.scrobbler->stop(20);
    EXPECT_EQ(rig.scrobbler->state(), State::started);
    spinFor(40ms);
    EXPECT_TRUE(rig.server.requests("/scrobble/pause").empty());
    EXPECT_TRUE(rig.server.requests("/scrobble/stop").empty());
}
