// Keys pressed while a remote transport stream loads slowly: every step counts, through the
// load's start of its session, the player's preroll and the release of the seek held for them.
#include "tests/engine/Facade/FacadeRig.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using brisen::PlaybackState;
using namespace vezl::test;
using namespace std::chrono_literals;

// Presses come quickly or spread over the load; all of them come before the item plays. An item
// that lands 10 s short plays for more than the wait below before it would read 120 s.
TEST(BrisenEngineSlowLoad, TwelvePressesDuringASlowTransportStreamLoadLandTwoMinutesOn)
{
    const auto file = mediaFixture("end-h264-aac-200s.ts");
    for (const auto interval : {150ms, 600ms}) {
        SCOPED_TRACE("a press every " + std::to_string(interval.count()) + " ms");
        TestHttpServer server;
        // The whole file over some six seconds: the load reads for seconds before the item is ready.
        const auto bytes = std::filesystem::file_size(file);
        server.serve("/film.ts", HttpAnswer::fromFile(file, "video/mp2t").throttled(bytes / 6));
        FacadeRig rig(FacadeRig::Player::gstreamer);
        auto& e = *rig.engine;
        int pressed = 0;
        bool pressedAfterLoad = false;
        QTimer presser;
        presser.setInterval(interval);
        QObject::connect(&presser, &QTimer::timeout, [&] {
            if (pressed == 12) return presser.stop();
            ++pressed;
            pressedAfterLoad = pressedAfterLoad || e.state().value().kind() != PlaybackState::Kind::loading;
            startCapture(e.seekBy(10));
        });
        auto outcome = rig.load(server.url("/film.ts"));
        presser.start();
        ASSERT_TRUE(FacadeRig::finish(outcome, 60s));
        ASSERT_FALSE(outcome->error) << describeError(outcome->error);
        ASSERT_TRUE(waitUntil([&] { return pressed == 12; }, 10s));
        EXPECT_FALSE(pressedAfterLoad) << "a step was pressed after the load";
        EXPECT_TRUE(waitUntil(
            [&] {
                const double t = e.clock().currentTime.value();
                return !e.isSeeking().value() && e.state().value().kind() != PlaybackState::Kind::loading &&
                    t > 119.5 && t < 121.5;
            },
            5s))
            << "landed at " << e.clock().currentTime.value() << " for 120";
    }
}
