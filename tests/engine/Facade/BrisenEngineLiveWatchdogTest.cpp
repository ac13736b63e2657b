// The live reload watchdog over live sources rebuilt on the native backend: the real remux
// session serves, a fake player decides whether its item ever becomes ready, and the watch's
// polls run on the rig's fake scheduler.
//
// Why fake: GStreamer's player readies every item the session serves, so an item that never
// becomes ready while the producer serves cannot be had from it.
#include "tests/engine/Facade/EngineAccess.h"
#include "tests/engine/Facade/FacadeRig.h"

#include "engine/IO/FileIOReader.h"
#include "engine/Native/SystemPlayerHost.h"
#include "engine/Video/Session/HLSRemuxSession.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

using brisen::BrisenEngineTestAccess;
using brisen::PlaybackBackend;
using brisen::PlaybackState;
using namespace vezl::test;
using namespace std::chrono_literals;

namespace {

const std::string kFired = "[BrisenEngine] live reload watchdog: system player item never reached readyToPlay 10s after "
                           "the producer started serving (segments=";

// What happens while the watch runs, after the reload.
enum class During { nothing, itemReady, paused, stopped, ended };

struct LiveReloadRig {
    LiveReloadRig()
        : rig(FacadeRig::Player::fake)
    {
        rig.autoPreroll = false; // items become ready only when the test says so
    }

    // Loads the live source, lets it start, and reloads it at its position.
    bool loadAndReload(bool overHTTP)
    {
        brisen::LoadOptions options;
        options.isLive = true;
        options.dvrWindowSeconds = 30;
        const auto file = mediaFixture("h264-aac-10s.ts");
        std::shared_ptr<Outcome<std::optional<brisen::SourceProbe>>> outcome;
        if (overHTTP) {
            // A live URL: an endless-looking stream, paced a little faster than it plays.
            server.serve(
                "/live.ts",
                HttpAnswer::fromFile(file, "video/mp2t").unsized().throttled(std::filesystem::file_size(file) / 4));
            outcome = rig.load(server.url("/live.ts"), options);
        } else {
            outcome = rig.load(brisen::MediaSource::custom(brisen::FileIOReader::open(file.string())), options);
        }
        if (!FacadeRig::finish(outcome) || outcome->error) return false;
        auto reload = startCapture(rig.engine->reloadAtCurrentPosition());
        if (!waitUntil([&] { return reload->done; }, 30s) || reload->error) return false;
        return rig.engine->playbackBackend().value() == PlaybackBackend::native;
    }

    // The player fetches what the session serves: the producer counts as serving once it has two
    // live segments and has sent bytes.
    bool playerFetches()
    {
        auto* session = rig.engine->nativeSessionForTesting();
        if (!session || !waitUntil([&] { return session->liveSegmentCount() >= 2; }, 20s)) return false;
        return !servedMedia(*rig.engine).empty();
    }

    // Moves the fake clock one poll at a time; the number of polls after which the watchdog
    // fired, or none.
    std::optional<int> pollsUntilFired(int polls, EngineLogCapture& logs)
    {
        for (int i = 1; i <= polls; ++i) {
            rig.scheduler.advance(1s);
            spinFor(20ms);
            if (!logs.matching(kFired).empty()) return i;
        }
        return std::nullopt;
    }

    TestHttpServer server;
    FacadeRig rig;
};

} // namespace

TEST(BrisenEngineLiveWatchdog, ALiveReloadWhoseItemNeverBecomesReadyFailsTenSecondsAfterServing)
{
    struct Case {
        std::string name;
        bool overHTTP;
        bool serves;
        During during;
        bool fires;
    };
    const Case cases[] = {
        {"custom source, served, never ready", false, true, During::nothing, true},
        {"URL source, served, never ready", true, true, During::nothing, true},
        {"paused meanwhile", false, true, During::paused, true},
        {"item ready after three seconds", false, true, During::itemReady, false},
        {"never served", false, false, During::nothing, false},
        {"stopped meanwhile", false, true, During::stopped, false},
        {"ended meanwhile", false, true, During::ended, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineLogCapture logs;
        LiveReloadRig f;
        ASSERT_TRUE(f.loadAndReload(c.overHTTP)) << f.rig.engine->state().value().toString();
        auto& e = *f.rig.engine;
        EXPECT_TRUE(e.isLive().value()) << "the reload keeps the session live";
        if (c.serves) {
            ASSERT_TRUE(f.playerFetches());
        }

        std::optional<int> firedAfter;
        if (c.during == During::nothing) {
            firedAfter = f.pollsUntilFired(70, logs);
        } else {
            firedAfter = f.pollsUntilFired(3, logs);
            switch (c.during) {
            case During::itemReady: f.rig.backend->prerolled(); break;
            case During::paused: e.pause(); break;
            case During::stopped: e.stop(); break;
            case During::ended: f.rig.backend->endOfStream(); break;
            case During::nothing: break;
            }
            spinFor(20ms);
            if (!firedAfter) {
                const auto more = f.pollsUntilFired(67, logs);
                if (more) firedAfter = 3 + *more;
            }
        }

        if (!c.fires) {
            EXPECT_EQ(firedAfter, std::nullopt);
            EXPECT_NE(e.state().value().kind(), PlaybackState::Kind::error) << e.state().value().toString();
            continue;
        }
        // Serving is seen at the first poll; the tenth poll after it fires.
        ASSERT_TRUE(firedAfter.has_value());
        EXPECT_EQ(*firedAfter, 11);
        const auto line = logs.last(kFired);
        EXPECT_NE(line.find(", bytesSent="), std::string::npos) << line;
        EXPECT_NE(line.find("); failing the reload so the host can retune"), std::string::npos) << line;
        EXPECT_EQ(line.find("segments=-1"), std::string::npos) << line;
        EXPECT_EQ(e.state().value(), PlaybackState::error("Live reload failed: player never became ready"));
        EXPECT_EQ(e.playbackPhase().value(),
                  brisen::PlaybackPhase::error("Live reload failed: player never became ready"));
        EXPECT_EQ(e.playbackBackend().value(), PlaybackBackend::none);
        EXPECT_EQ(e.nativeHostForTesting(), nullptr) << "the host goes with the session";
        EXPECT_EQ(e.nativeSessionForTesting(), nullptr);
    }
}

TEST(BrisenEngineLiveWatchdog, ArmingAgainLeavesOneWatchAndAFirstLoadArmsNone)
{
    EngineLogCapture logs;
    LiveReloadRig f;
    auto& e = *f.rig.engine;
    brisen::LoadOptions options;
    options.isLive = true;
    options.dvrWindowSeconds = 30;
    auto outcome = f.rig.load(
        brisen::MediaSource::custom(brisen::FileIOReader::open(mediaFixture("h264-aac-10s.ts").string())), options);
    ASSERT_TRUE(FacadeRig::finish(outcome));
    ASSERT_FALSE(outcome->error) << describeError(outcome->error);
    ASSERT_TRUE(f.playerFetches());
    EXPECT_EQ(f.pollsUntilFired(70, logs), std::nullopt) << "a first load is not watched";

    BrisenEngineTestAccess::armLiveReloadWatchdog(e);
    f.pollsUntilFired(5, logs);
    BrisenEngineTestAccess::armLiveReloadWatchdog(e); // replaces the first watch
    const auto firedAfter = f.pollsUntilFired(30, logs);
    ASSERT_TRUE(firedAfter.has_value());
    EXPECT_EQ(*firedAfter, 11) << "the second watch's time counts";
    EXPECT_EQ(logs.matching(kFired).size(), 1u);
}
