// The seek storm: what a user does who holds the Right or Left arrow down, on every playback
// road, through the adapters as the player model drives them. Each round sends 12 steps of
// 4 s, 0.2 s apart (forwards in one round, back in the next), then asks that within 3 s the
// player plays at the last target: its position there and moving on, new pictures on the
// surface (video roads), and a main thread that kept answering throughout.
//
// Rounds per road: SEEK_STORM_ROUNDS (3 by default; bench/compare/seek-storm.sh asks for more).
// Each road prints "storm <road> round <n>: ..." per round and "storm <road>: stuck K of M".
// The media are served from a loopback HTTP server, as a link from an add-on would be.
#include "app/Player/BrisenPlayerEngine.h"
#include "app/Player/SystemPlayerEngine.h"
#include "tests/app/Player/MainThreadWatch.h"
#include "engine/View/BrisenPlayerView.h"
#include "platform/Media/VideoSurface.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ExpectedWarnings.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

using namespace vezl;
using namespace vezl::test;
using namespace std::chrono_literals;

namespace {

constexpr int kPresses = 12;
constexpr double kStep = 4.0;
constexpr auto kPressGap = 200ms;
constexpr auto kLandWithin = 3s;
// Where the last target is: each step counts from where playback stands when it is pressed, so
// on a player that lands before the next press the playing in between (up to the 2.2 s between
// the first press and the last) adds to the sum of the steps. Landing counts within this of it.
constexpr double kBefore = 1.5;
constexpr double kAfter = 4.0;
constexpr double kMargin = 6.0;         // s a round keeps from either end of the media
constexpr auto kMainThreadSlow = 500ms; // a main thread silent longer than this did not answer
constexpr auto kMainThreadFrozen = 15s; // ... and this long, it froze for good

int roundsPerRoad()
{
    const char* text = std::getenv("SEEK_STORM_ROUNDS");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 3;
}

struct Road {
    std::string name;
    std::string fixture;
    std::string contentType;
    bool ownEngine;
    bool video;
    QString backend; // the own engine's backend label this road must take
};

// One road's player as the model holds it, and what it reported. Its engine reports into the
// object itself, so it is attached where it stays (after any move).
struct Player {
    std::shared_ptr<PlaybackEngine> engine;
    double position = 0;
    double duration = 0;
    PlaybackStatus status = PlaybackStatus::loading;
    QStringList errors;

    void attach()
    {
        engine->onSnapshot = [this](const PlaybackSnapshot& s) { status = s.status; };
        engine->onProgress = [this](double p, double d) {
            position = p;
            duration = d;
        };
        engine->onError = [this](const QString& e) { errors << e; };
    }
    std::uint64_t frames() const
    {
        const auto* layer = engine->playerView()->hostedLayer();
        return layer ? layer->framesPresented() : 0;
    }
};

Player makePlayer(const Road& road)
{
    Player p;
    if (road.ownEngine)
        p.engine = BrisenPlayerEngine::create();
    else
        p.engine = std::make_shared<SystemPlayerEngine>();
    return p;
}

struct Verdict {
    bool landed = false;
    std::string why;
};

// Plays at `target`: there within kLandWithin, then moving on with new pictures for a second.
Verdict judgeLanding(Player& p, const Road& road, double target)
{
    const bool there = waitUntil(
        [&] {
            return p.status == PlaybackStatus::playing && p.position > target - kBefore && p.position < target + kAfter;
        },
        kLandWithin);
    if (!there) {
        char why[160];
        std::snprintf(why, sizeof why, "not playing at %.1f s within 3 s (at %.2f s, status %s)", target, p.position,
                      toRaw(p.status).toUtf8().constData());
        return {false, why};
    }
    const double from = p.position;
    const auto framesFrom = p.frames();
    spinFor(1s);
    const double moved = p.position - from;
    const auto newFrames = p.frames() - framesFrom;
    if (moved < 0.5 || p.status != PlaybackStatus::playing) {
        char why[160];
        std::snprintf(why, sizeof why, "landed at %.2f s but moved %.2f s in 1 s", from, moved);
        return {false, why};
    }
    if (road.video && newFrames < 5)
        return {false, "landed but showed " + std::to_string(newFrames) + " pictures in 1 s"};
    return {true, {}};
}

bool startPlaying(Player& p, const std::string& url)
{
    PlaybackEngine::LoadRequest request;
    request.url = QUrl(QString::fromStdString(url));
    p.engine->load(request);
    return waitUntil([&] { return p.status == PlaybackStatus::playing && p.duration > 60; }, 30s);
}

void runStorm(const Road& road)
{
    TestHttpServer server;
    server.serve("/" + road.fixture, HttpAnswer::fromFile(mediaFixture(road.fixture), road.contentType));
    const std::string url = server.url("/" + road.fixture);
    const int rounds = roundsPerRoad();
    MainThreadWatch watch(kMainThreadFrozen, "storm " + road.name);
    ExpectedWarnings noSoundServer({QStringLiteral("PulseAudioService")}); // the engine's own audio, without a device
    Player p = makePlayer(road);
    p.attach();
    ASSERT_TRUE(startPlaying(p, url)) << road.name << " never played; errors: " << p.errors.join("; ").toStdString();
    if (road.ownEngine) {
        const auto* own = static_cast<BrisenPlayerEngine*>(p.engine.get());
        ASSERT_EQ(own->playbackBackendLabel().value_or(QString()), road.backend) << "the wrong road";
    }
    int stuck = 0;
    for (int round = 1; round <= rounds; ++round) {
        // Forwards from near the start, back from near the end; the playing in earlier rounds
        // moves the start on, so a round that would run past an end starts from a seek inside.
        const double direction = round % 2 == 1 ? 1.0 : -1.0;
        const double travel = direction * kStep * kPresses;
        if (p.position + travel > p.duration - kMargin || p.position + travel < kMargin) {
            const double start = direction > 0 ? kMargin : p.duration - kMargin;
            p.engine->seekTo(start);
            waitUntil([&] { return std::abs(p.position - start) < kBefore; }, kLandWithin);
        }
        const double from = p.position;
        watch.takeLongestSilence();
        for (int press = 0; press < kPresses; ++press) {
            p.engine->seekBy(direction * kStep);
            spinFor(kPressGap);
        }
        const double target = from + travel;
        Verdict verdict = judgeLanding(p, road, target);
        const auto silence = watch.takeLongestSilence();
        if (verdict.landed && silence > kMainThreadSlow)
            verdict = {false, "the main thread did not answer for " + std::to_string(silence.count()) + " ms"};
        std::printf("storm %s round %d: %s from %.2f s to %.2f s%s%s\n", road.name.c_str(), round,
                    verdict.landed ? "landed" : "STUCK", from, target, verdict.landed ? "" : ": ", verdict.why.c_str());
        std::fflush(stdout);
        if (verdict.landed) continue;
        ++stuck;
        ADD_FAILURE() << road.name << " round " << round << ": " << verdict.why;
        // A stuck player is closed and opened again, as a user would, for the next round.
        p.engine->teardown();
        p = makePlayer(road);
        p.attach();
        if (startPlaying(p, url)) continue;
        // The rounds left cannot be played: each counts as stuck.
        ADD_FAILURE() << road.name << " never played again after round " << round;
        stuck += rounds - round;
        break;
    }
    std::printf("storm %s: stuck %d of %d\n", road.name.c_str(), stuck, rounds);
    std::fflush(stdout);
    p.engine->teardown();
}

const Road kRemux{"remux", "storm-h264-aac.mkv", "video/x-matroska", true, true, "native"};
const Road kOwnDecoders{"own-decoders", "storm-vp9-opus.webm", "video/webm", true, true, "software"};
const Road kAudioOwn{"audio-own", "storm-opus.opus", "audio/ogg", true, false, "audio"};
const Road kAudioSystem{"audio-system", "storm-aac.m4a", "audio/mp4", true, false, "audio"};
const Road kSystemPlayer{"system-player", "storm-h264-aac.mp4", "video/mp4", false, true, {}};

} // namespace

TEST(SeekStorm, RemuxRoad) { runStorm(kRemux); }
TEST(SeekStorm, OwnDecoderRoad) { runStorm(kOwnDecoders); }
TEST(SeekStorm, OwnAudioRoad) { runStorm(kAudioOwn); }
TEST(SeekStorm, SystemAudioRoad) { runStorm(kAudioSystem); }
TEST(SeekStorm, SystemPlayerRoad) { runStorm(kSystemPlayer); }
