// Transport streams over http whose length cannot be known before they are read: a live
// broadcast whose body never ends, and a recording whose server tells neither its size nor
// serves ranges of it, each sent plainly (the body ends when the connection closes) and chunked,
// at an address as IPTV servers give them. Each plays as live on the engine's own decoders: no
// duration, the clock running from zero, the pictures on the bound view. The recording plays
// once to its end and the item ends there, without the source being asked for again.
#include "tests/engine/Facade/FacadeRig.h"

#include "engine/View/BrisenPlayerView.h"
#include "tests/support/ExpectedWarnings.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using brisen::PlaybackBackend;
using brisen::PlaybackState;
using namespace vezl::test;

namespace {

struct LengthlessCase {
    const char* name;
    const char* fixture;
    bool chunked;
    double bodySeconds; // how long the server takes to send the body (0: as fast as it can)
    bool endsInTest;    // the whole body arrives and plays while the test watches
};

const LengthlessCase kLengthless[] = {
    {"endlessBroadcast", "h264-aac-offset-30s.ts", false, 15.0, false},
    {"endlessChunkedBroadcast", "h264-aac-offset-30s.ts", true, 15.0, false},
    {"recordingWithoutItsSize", "h264-aac-10s.ts", false, 0, true},
    {"chunkedRecordingWithoutItsSize", "h264-aac-10s.ts", true, 0, true},
};

void PrintTo(const LengthlessCase& c, std::ostream* out) { *out << c.name; }

class LengthlessLink : public ::testing::TestWithParam<LengthlessCase> { };

} // namespace

TEST_P(LengthlessLink, PlaysAsLiveOnTheOwnDecoders)
{
    const LengthlessCase& c = GetParam();
    // The own hosts play on the machine's default audio device; without one (CI) Qt says so
    // once before the null output takes over.
    ExpectedWarnings warnings({"PulseAudioService"});
    EngineLogCapture log;
    const auto file = mediaFixture(c.fixture);
    const std::string body = fileContents(file);
    ASSERT_FALSE(body.empty());
    TestHttpServer server;
    const std::string path = "/live/user/pass/123.ts";
    HttpAnswer answer = HttpAnswer::bytes(body, "video/mp2t").ignoringRange();
    if (c.chunked)
        answer.chunked();
    else
        answer.unsized();
    if (c.bodySeconds > 0) answer.throttled(std::uint64_t(double(body.size()) / c.bodySeconds));
    server.serve(path, answer);

    FacadeRig rig(FacadeRig::Player::fake);
    auto& e = *rig.engine;
    brisen::BrisenPlayerView view;
    plat::RecordingVideoSink sink;
    view.setVideoSink(sink.videoSink());
    e.bind(&view);
    const auto playUntil = [&](const std::function<bool()>& done, std::chrono::milliseconds limit) {
        return waitUntil(
            [&] {
                rig.scheduler.advance(50ms);
                return done();
            },
            limit);
    };

    const auto outcome = rig.load(server.url(path));
    ASSERT_TRUE(FacadeRig::finish(outcome));
    ASSERT_FALSE(outcome->error) << describeError(outcome->error);
    EXPECT_FALSE(log.has("zero duration"));
    EXPECT_EQ(e.playbackBackend().value(), PlaybackBackend::software);
    EXPECT_TRUE(e.isLive().value());
    EXPECT_EQ(e.duration().value(), 0.0) << "no length to show";
    ASSERT_TRUE(playUntil([&] { return e.clock().currentTime.value() > 2.0; }, 15s))
        << e.state().value().toString() << " at " << e.clock().currentTime.value();
    EXPECT_LT(e.clock().currentTime.value(), 6.0) << "the clock counts from where the stream began";
    EXPECT_GE(sink.frameCount(), 25u) << "the pictures reach the bound view";

    if (!c.endsInTest) {
        EXPECT_EQ(e.state().value(), PlaybackState::playing());
        return;
    }
    ASSERT_TRUE(playUntil([&] { return e.state().value() == PlaybackState::ended(); }, 20s))
        << e.state().value().toString() << " at " << e.clock().currentTime.value();
    EXPECT_NEAR(e.clock().currentTime.value(), 10.0, 1.0) << "played to its end";
    const std::size_t asked = server.requests(path).size();
    playUntil([] { return false; }, 1500ms);
    EXPECT_EQ(server.requests(path).size(), asked) << "not read again from its start";
    EXPECT_EQ(e.state().value(), PlaybackState::ended());
    EXPECT_NEAR(e.clock().currentTime.value(), 10.0, 1.0) << "the position stays at the end";
}

INSTANTIATE_TEST_SUITE_P(Links, LengthlessLink, ::testing::ValuesIn(kLengthless),
                         [](const auto& info) { return std::string(info.param.name); });
