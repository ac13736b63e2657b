// The system player playing to a real sound server (a private PulseAudio daemon with a null sink),
// where every other media test plays to a silent output. A sound server's stream keeps a clock
// of its own, and what it does under a run of flushing seeks is what these tests hold to.
#include "platform/Media/PlayerItem.h"
#include "platform/Media/SystemPlayer.h"
#include "tests/support/EventLoop.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/PulseAudioDaemon.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>

using namespace vezl::test;
using namespace std::chrono_literals;

namespace {

// The largest latency the server reports for a stream of ours, in seconds: what it has queued
// ahead of what it plays. A sound server whose stream was written far into the future shows it
// here (years, where a healthy stream holds well under a second).
double largestQueuedSeconds(const PulseAudioDaemon& daemon)
{
    const std::string text = daemon.run("pactl list sink-inputs 2>/dev/null");
    static const std::regex latency(R"(Buffer Latency: ([0-9]+) usec)");
    double largest = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), latency), end; it != end; ++it)
        largest = std::max(largest, std::stod((*it)[1].str()) / 1e6);
    return largest;
}

struct Round {
    double from = 0;
    double target = 0;
    double landedAt = 0;
    double moved = 0;
    double peak = 0;
    double queued = 0;
};

struct Medium {
    const char* name;
    const char* fixture;
    const char* path;
    const char* contentType;
};

class SystemPlayerOnASoundServer : public ::testing::TestWithParam<Medium> { };

} // namespace

// A user holding the Right arrow down: twelve exact seeks 0.2 s apart, each a step of 4 s from
// where the player says it is (as the arrow keys step), three times over, forwards and back.
// The steps add up to 48 s and the time played between them; after each burst the player plays
// on from the last target with sound coming out of the server, and the server's queue stays short.
TEST_P(SystemPlayerOnASoundServer, BurstsOfSeeksLeavePlaybackMovingAndAudible)
{
    const Medium& medium = GetParam();
    PulseAudioDaemon* daemon = PulseAudioDaemon::current();
    ASSERT_NE(daemon, nullptr) << "runs only on a private sound server (VEZL_TEST_SOUND_SERVER=pulse)";
    TestHttpServer server;
    server.serve(medium.path, HttpAnswer::fromFile(mediaFixture(medium.fixture), medium.contentType));
    plat::SystemPlayer player(plat::SystemPlayer::Options{plat::SystemPlayer::AudioOutput::automatic});
    auto item = std::make_shared<plat::PlayerItem>(server.url(medium.path), plat::HttpHeaderFields{});
    player.replaceCurrentItem(item);
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.currentTime() > 1.0; }, 20s)) << "never played";

    constexpr int kPresses = 12;
    constexpr double kStep = 4.0;
    std::vector<Round> rounds;
    for (int r = 0; r < 3; ++r) {
        const double direction = r % 2 == 0 ? 1.0 : -1.0;
        Round round;
        round.from = player.currentTime();
        for (int press = 0; press < kPresses; ++press) {
            round.target = player.currentTime() + direction * kStep;
            player.seek(round.target, plat::SeekTolerance::exact);
            spinFor(200ms);
        }
        waitUntil([&] { return std::abs(player.currentTime() - round.target) < 1.5; }, 3s);
        spinFor(300ms);
        round.landedAt = player.currentTime();
        round.peak = daemon->peakOver(1000ms);
        spinFor(50ms);
        round.moved = player.currentTime() - round.landedAt;
        round.queued = largestQueuedSeconds(*daemon);
        rounds.push_back(round);
        std::printf("%s round %d: from %.2f s, target %.2f s, landed %.2f s, moved %.2f s in about 1 s, peak %.3f, "
                    "queued %.3f s\n",
                    medium.name, r, round.from, round.target, round.landedAt, round.moved, round.peak, round.queued);
    }
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        SCOPED_TRACE("round " + std::to_string(i));
        const Round& round = rounds[i];
        // Between two presses playback may run on for the 0.2 s they are apart, no more.
        const double drift = round.target - round.from - (i % 2 == 0 ? 1.0 : -1.0) * kPresses * kStep;
        EXPECT_GT(drift, -1.0);
        EXPECT_LT(drift, kPresses * 0.3) << "the position ran ahead of playback between the presses";
        EXPECT_NEAR(round.landedAt, round.target, 1.5);
        EXPECT_GT(round.moved, 0.5) << "playback stood still after the seeks";
        EXPECT_GT(round.peak, 0.01) << "nothing was heard from the server";
        EXPECT_LT(round.queued, 5.0) << "the server holds audio far ahead of what it plays";
    }
}

INSTANTIATE_TEST_SUITE_P(Media, SystemPlayerOnASoundServer,
                         ::testing::Values(Medium{"MP4", "storm-h264-aac.mp4", "/storm.mp4", "video/mp4"},
                                           Medium{"FLAC", "storm-flac.flac", "/storm.flac", "audio/flac"}),
                         [](const auto& info) { return std::string(info.param.name); });
