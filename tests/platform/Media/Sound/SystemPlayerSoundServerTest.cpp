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
    double target = 0;
    double landedAt = 0;
    double moved = 0;
    double peak = 0;
    double queued = 0;
};

} // namespace

// A user holding the Right arrow down: twelve exact seeks 0.2 s apart, three times over, forwards
// and back. After each burst the player plays on from the last target with sound coming out of
// the server, and the server's queue stays short.
TEST(SystemPlayerOnASoundServer, BurstsOfSeeksLeavePlaybackMovingAndAudible)
{
    PulseAudioDaemon* daemon = PulseAudioDaemon::current();
    ASSERT_NE(daemon, nullptr) << "runs only on a private sound server (VEZL_TEST_SOUND_SERVER=pulse)";
    TestHttpServer server;
    server.serve("/storm.mp4", HttpAnswer::fromFile(mediaFixture("storm-h264-aac.mp4"), "video/mp4"));
    plat::SystemPlayer player(plat::SystemPlayer::Options{plat::SystemPlayer::AudioOutput::automatic});
    auto item = std::make_shared<plat::PlayerItem>(server.url("/storm.mp4"), plat::HttpHeaderFields{});
    player.replaceCurrentItem(item);
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.currentTime() > 1.0; }, 20s)) << "never played";

    std::vector<Round> rounds;
    for (int r = 0; r < 3; ++r) {
        const double direction = r % 2 == 0 ? 1.0 : -1.0;
        Round round;
        round.target = r % 2 == 0 ? 8.0 : 56.0;
        for (int press = 0; press < 12; ++press) {
            round.target += direction * 4.0;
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
        std::printf("round %d: target %.1f s, landed %.2f s, moved %.2f s in about 1 s, peak %.3f, queued %.3f s\n", r,
                    round.target, round.landedAt, round.moved, round.peak, round.queued);
    }
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        SCOPED_TRACE("round " + std::to_string(i));
        EXPECT_NEAR(rounds[i].landedAt, rounds[i].target, 1.5);
        EXPECT_GT(rounds[i].moved, 0.5) << "playback stood still after the seeks";
        EXPECT_GT(rounds[i].peak, 0.01) << "nothing was heard from the server";
        EXPECT_LT(rounds[i].queued, 5.0) << "the server holds audio far ahead of what it plays";
    }
}
