// The engine's own audio playing to a real sound server: the test main's private PulseAudio
// daemon with a null sink. A user who presses the arrow keys in quick succession expects sound
// and picture back within half a second of the last press landing. Every seek starts the device
// afresh, and a sound server left without any stream for a moment does not read the next one
// before the long stretch its sink then renders ahead has played (up to 2 s on PulseAudio's null
// sink). Qt's audio backend warns when it is driven from a thread without an event loop, and the
// test main fails a test on any such warning.
#include "engine/Audio/AudioOutput.h"
#include "engine/Audio/AudioPlaybackHost.h"
#include "engine/Demuxer/Demuxer.h"
#include "engine/Demuxer/DemuxerOpenProfile.h"
#include "engine/Native/SoftwarePlaybackHost.h"
#include "platform/Dispatch/Clock.h"
#include "platform/Media/AudioOutputSink.h"
#include "tests/engine/Audio/SoundServer/MonitorRecorder.h"
#include "tests/engine/Audio/ToneFeed.h"
#include "tests/support/EventLoop.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/PulseAudioDaemon.h"
#include "tests/support/TaskOutcome.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using brisen::AudioOutput;
using vezl::test::ToneFeed;
using vezl::test::MonitorRecorder;
using vezl::test::PulseAudioDaemon;
using vezl::test::spinFor;
using vezl::test::waitUntil;

namespace {

using SteadyClock = std::chrono::steady_clock;

// The clock moves and sound plays this soon after the last seek has landed.
constexpr auto kBackWithin = 500ms;
// Past the target by this much, the clock has started moving.
constexpr double kClockMoved = 0.05;
constexpr int kQuickSeeks = 12;
constexpr auto kSeekGap = 200ms;

double seconds(SteadyClock::duration span) { return std::chrono::duration<double>(span).count(); }
double secondsSince(SteadyClock::time_point from) { return seconds(SteadyClock::now() - from); }

PulseAudioDaemon& soundServer()
{
    PulseAudioDaemon* daemon = PulseAudioDaemon::current();
    if (!daemon) throw std::runtime_error("these tests play to the test main's PulseAudio daemon");
    return *daemon;
}

// A host's seek as both hosts make it on their output: the renderer flushed, the decoder's
// buffers from the target enqueued, the clock set at the target.
void seekOutput(AudioOutput& output, ToneFeed& feed, double target, double rate)
{
    {
        std::lock_guard guard(output.lock);
        output.renderer.flush();
    }
    feed.restartAt(target);
    feed.topUp(output);
    std::lock_guard guard(output.lock);
    output.synchronizer.setRate(rate, target);
}

struct SeekCase {
    const char* name;
    int seeks;
    bool paused; // the seeks come while paused, and play follows the last
};

void PrintTo(const SeekCase& c, std::ostream* out) { *out << c.name; }

class SoundServerSeeks : public ::testing::TestWithParam<SeekCase> { };

} // namespace

// No recording of the sink runs here: a recording stream keeps the server on a short schedule
// by itself and would hide a gap without any stream.
TEST_P(SoundServerSeeks, TheClockMovesSoonAfterTheLastSeekLandsAndKeepsRealTime)
{
    const SeekCase& c = GetParam();
    soundServer();
    plat::Clock& clock = plat::Clock::system();
    auto sink = plat::AudioOutputSink::createDefault(clock);
    ASSERT_FALSE(sink->isNull()) << "the daemon's null sink is the default device";
    AudioOutput output(std::move(sink), clock);
    ToneFeed feed;
    // Feeds as a decoder would while the test waits.
    auto feedUntil = [&](const std::function<bool()>& done, std::chrono::milliseconds limit) {
        return waitUntil(
            [&] {
                feed.topUp(output);
                return done();
            },
            limit);
    };
    auto feedFor = [&](std::chrono::milliseconds span) { feedUntil([] { return false; }, span); };

    output.synchronizer.setRate(1, 0);
    ASSERT_TRUE(feedUntil([&] { return output.synchronizer.currentTime() > 0.3; }, 5s)) << "the device never played";

    double target = 0;
    for (int i = 0; i < c.seeks; ++i) {
        target = 10.0 + 4.0 * i;
        seekOutput(output, feed, target, c.paused ? 0 : 1);
        if (i + 1 < c.seeks) feedFor(kSeekGap);
    }
    if (c.paused) {
        feedFor(300ms);
        EXPECT_NEAR(output.synchronizer.currentTime(), target, 0.001) << "paused at the target";
        output.synchronizer.setRate(1, output.synchronizer.currentTime());
    }
    const auto landed = SteadyClock::now();

    ASSERT_TRUE(feedUntil([&] { return output.synchronizer.currentTime() > target + kClockMoved; }, 3s))
        << "the clock never left the target";
    const double movedAfter = secondsSince(landed);
    EXPECT_LT(movedAfter, seconds(kBackWithin) + kClockMoved) << "the clock stood at the target";
    // And it goes on in real time: the device plays what it is given.
    const double from = output.synchronizer.currentTime();
    const auto since = SteadyClock::now();
    feedFor(1s);
    const double rate = (output.synchronizer.currentTime() - from) / secondsSince(since);
    EXPECT_NEAR(rate, 1.0, 0.15) << "the clock stands or races after the seeks";
    std::printf("%s: the clock moved %.0f ms after landing, then at %.2f of real time\n", c.name, movedAfter * 1000,
                rate);
}

INSTANTIATE_TEST_SUITE_P(OwnAudioOutput, SoundServerSeeks,
                         ::testing::Values(SeekCase{"OneSeek", 1, false},
                                           SeekCase{"TwelveQuickSeeks", kQuickSeeks, false},
                                           SeekCase{"SeeksWhilePausedThenPlay", kQuickSeeks, true}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

void finishTask(QCoro::Task<> task)
{
    auto outcome = vezl::test::startCapture(std::move(task));
    if (!waitUntil([&] { return outcome->done; }, 30s)) throw std::runtime_error("the task did not finish");
    if (outcome->error) std::rethrow_exception(outcome->error);
}

// Either host, as the facade drives it.
struct OwnHost {
    std::function<void()> play;
    std::function<QCoro::Task<>(double)> seek;
    std::function<AudioOutput*()> output;
    std::function<void()> stop;
};

template <typename Host>
OwnHost driven(std::shared_ptr<Host> host)
{
    return {[host] { host->play(); }, [host](double t) { return host->seek(t); },
            [host] { return host->audioOutput(); }, [host] { host->stop(); }};
}

OwnHost openSoftwareHost(const brisen::PlaybackHostEnvironment& environment, const std::string& path)
{
    auto host = std::make_shared<brisen::SoftwarePlaybackHost>(environment);
    auto demuxer = std::make_shared<brisen::Demuxer>();
    demuxer->open(path);
    finishTask(host->load(demuxer, std::nullopt, std::nullopt, false, std::nullopt));
    return driven(host);
}

OwnHost openAudioHost(const brisen::PlaybackHostEnvironment& environment, const std::string& path)
{
    auto host = std::make_shared<brisen::AudioPlaybackHost>(environment);
    auto demuxer = std::make_shared<brisen::Demuxer>();
    demuxer->open(path);
    finishTask(host->load(demuxer, std::nullopt, std::nullopt));
    return driven(host);
}

struct HostCase {
    const char* name;
    const char* fixture; // a minute of a 440 Hz tone
    OwnHost (*open)(const brisen::PlaybackHostEnvironment&, const std::string& path);
};

void PrintTo(const HostCase& c, std::ostream* out) { *out << c.name; }

class OwnHostOnSoundServer : public ::testing::TestWithParam<HostCase> { };

} // namespace

TEST_P(OwnHostOnSoundServer, PlaysWithSoundAndComesBackSoonAfterAStormOfSeeks)
{
    const HostCase& c = GetParam();
    MonitorRecorder monitor(soundServer());
    QTemporaryDir recordings;
    brisen::PlaybackHostEnvironment environment = brisen::PlaybackHostEnvironment::standard();
    environment.recordingRoot = recordings.path().toStdString();
    OwnHost host = c.open(environment, vezl::test::mediaFixture(c.fixture).string());
    ASSERT_NE(host.output(), nullptr);
    auto clockNow = [&] { return host.output()->synchronizer.currentTime(); };

    host.play();
    ASSERT_TRUE(waitUntil([&] { return clockNow() > 1.0; }, 5s)) << "never played";
    EXPECT_GT(monitor.peakBetween(SteadyClock::now() - 300ms, SteadyClock::now()), MonitorRecorder::kAudible)
        << "plays without sound";

    // The arrow key held: each seek starts before the one before has played much.
    double target = 0;
    std::shared_ptr<vezl::test::Outcome<vezl::test::Unit>> lastSeek;
    SteadyClock::time_point lastPress;
    for (int i = 0; i < kQuickSeeks; ++i) {
        target = 4.0 + 4.0 * i;
        lastPress = SteadyClock::now();
        lastSeek = vezl::test::startCapture(host.seek(target));
        if (i + 1 < kQuickSeeks) spinFor(kSeekGap);
    }
    ASSERT_TRUE(waitUntil([&] { return lastSeek->done; }, 5s));
    const auto landed = SteadyClock::now();

    ASSERT_TRUE(waitUntil([&] { return clockNow() > target + kClockMoved; }, 3s)) << "the clock never left the target";
    const double movedAfter = secondsSince(landed);
    EXPECT_LT(movedAfter, seconds(kBackWithin) + kClockMoved) << "the clock stood at the target";
    const double from = clockNow();
    const auto since = SteadyClock::now();
    spinFor(1s);
    EXPECT_NEAR((clockNow() - from) / secondsSince(since), 1.0, 0.15) << "plays on in real time";
    EXPECT_GT(monitor.peakBetween(landed + kBackWithin, SteadyClock::now()), MonitorRecorder::kAudible)
        << "silent after the seeks";
    const auto silence = monitor.longestSilenceBetween(lastPress, SteadyClock::now());
    EXPECT_LT(silence, kBackWithin) << "the sound came back late";
    std::printf("%s: the clock moved %.0f ms after the last seek landed; silent for %lld ms after it\n", c.name,
                movedAfter * 1000, static_cast<long long>(silence.count()));
    host.stop();
}

INSTANTIATE_TEST_SUITE_P(OwnHosts, OwnHostOnSoundServer,
                         ::testing::Values(HostCase{"SoftwareHostWebM", "storm-vp9-opus.webm", openSoftwareHost},
                                           HostCase{"AudioHostOpus", "storm-opus.opus", openAudioHost}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// The sound server's streams, one word each: "corked" or "playing".
std::vector<std::string> streamStates(const PulseAudioDaemon& daemon)
{
    const std::string text = daemon.run("pactl list sink-inputs 2>/dev/null");
    static const std::regex corked(R"(Corked: (yes|no))");
    std::vector<std::string> states;
    for (std::sregex_iterator it(text.begin(), text.end(), corked), end; it != end; ++it)
        states.push_back((*it)[1].str() == "yes" ? "corked" : "playing");
    return states;
}

std::string joined(const std::vector<std::string>& words)
{
    std::string out;
    for (const auto& word : words) out += (out.empty() ? "" : ", ") + word;
    return out.empty() ? "none" : out;
}

} // namespace

// An item the software host plays to its end leaves its sound-server stream corked, as a pause
// does: a stream left playing (fed silence) keeps the sound server and the device busy behind a
// finished item. A seek back then plays it again, with sound.
TEST(OwnHostEnd, TheSoftwareHostsEndCorksItsStreamAndASeekBackPlaysAgain)
{
    PulseAudioDaemon& daemon = soundServer();
    QTemporaryDir recordings;
    brisen::PlaybackHostEnvironment environment = brisen::PlaybackHostEnvironment::standard();
    environment.recordingRoot = recordings.path().toStdString();
    auto host = std::make_shared<brisen::SoftwarePlaybackHost>(environment);
    auto demuxer = std::make_shared<brisen::Demuxer>();
    demuxer->open(vezl::test::mediaFixture("vp9-opus.webm").string()); // 2 s of a tone
    finishTask(host->load(demuxer, std::nullopt, std::nullopt, false, std::nullopt));
    host->play();
    ASSERT_TRUE(waitUntil([&] { return streamStates(daemon) == std::vector<std::string>{"playing"}; }, 5s))
        << "streams while playing: " << joined(streamStates(daemon));
    ASSERT_TRUE(waitUntil([&] { return host->didReachEnd(); }, 10s)) << "never ended";
    EXPECT_TRUE(waitUntil([&] { return streamStates(daemon) == std::vector<std::string>{"corked"}; }, 2s))
        << "streams after the end: " << joined(streamStates(daemon));

    MonitorRecorder monitor(daemon);
    finishTask(host->seek(0.5));
    EXPECT_FALSE(host->didReachEnd());
    host->play();
    ASSERT_TRUE(waitUntil([&] { return host->audioOutput()->synchronizer.currentTime() > 1.2; }, 5s))
        << "does not play again after the end";
    EXPECT_GT(monitor.peakBetween(SteadyClock::now() - 300ms, SteadyClock::now()), MonitorRecorder::kAudible)
        << "plays again without sound";
    EXPECT_EQ(streamStates(daemon), std::vector<std::string>{"playing"});
    host->stop();
}

namespace {

// A radio relay that sends its stream in bursts, as one that forwards what its encoder wrote in
// large pieces does: every half second the next half second of the stream, except that every
// fourth burst comes late (with the ones due meanwhile), the first by 1.5 s and the others by 1 s.
// Times count from the first request.
// The stream's last byte is held back, so the broadcast never ends while the test listens.
class BurstRelay final : public vezl::test::HttpRelease {
public:
    static constexpr double kBurstSeconds = 0.5;
    static constexpr double kFirstLateBy = 1.5;
    static constexpr double kLateBy = 1.0;

    BurstRelay(std::uint64_t size, double seconds)
        : size_(size)
        , burstBytes_(std::uint64_t(double(size) * kBurstSeconds / seconds))
    {
    }

    std::optional<std::uint64_t> releasedBeyond(std::uint64_t offset, std::uint64_t,
                                                const std::function<bool()>& stopping) override
    {
        while (!stopping()) {
            if (const std::uint64_t out = released(); out > offset) return out;
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    // When the last burst goes out.
    double lastBurstAt() const { return due(std::int64_t((size_ - 1) / burstBytes_)); }

private:
    static double due(std::int64_t burst)
    {
        const double late = burst == 2 ? kFirstLateBy : burst % 4 == 2 ? kLateBy : 0;
        return double(burst) * kBurstSeconds + late;
    }

    std::uint64_t released()
    {
        std::lock_guard guard(mutex_);
        if (!start_) start_ = SteadyClock::now();
        const double now = secondsSince(*start_);
        std::int64_t bursts = 0; // a burst goes out once it and every one before it are due
        while (due(bursts) <= now && std::uint64_t(bursts) * burstBytes_ < size_) ++bursts;
        return std::min(size_ - 1, std::uint64_t(bursts) * burstBytes_);
    }

    const std::uint64_t size_;
    const std::uint64_t burstBytes_;
    std::mutex mutex_;
    std::optional<SteadyClock::time_point> start_;
};

struct BurstCase {
    const char* name;
    const char* fixture; // ten seconds of a tone in MPEG-TS
};

void PrintTo(const BurstCase& c, std::ostream* out) { *out << c.name; }

class RadioInBursts : public ::testing::TestWithParam<BurstCase> { };

} // namespace

// Live radio that reaches the player in bursts, some late, played by the own audio host (opened as
// the load road opens a link without a length) to the sound server: the first late burst leaves a
// silence, later ones no later than it play on without one, and every second of the broadcast is
// heard. The silence the device was kept running on while the queue stood empty had carried its
// clock past each late burst, whose head was then dropped as being behind it: every late burst
// left a silence and lost as much of the broadcast.
TEST_P(RadioInBursts, EverySecondOfTheBroadcastIsHeard)
{
    const BurstCase& c = GetParam();
    const std::string body = vezl::test::fileContents(vezl::test::mediaFixture(c.fixture));
    constexpr double kBroadcastSeconds = 10.0;
    auto relay = std::make_shared<BurstRelay>(body.size(), kBroadcastSeconds);
    vezl::test::TestHttpServer server;
    server.serve("/live/user/pass/9.ts",
                 vezl::test::HttpAnswer::bytes(body, "video/mp2t").unsized().ignoringRange().releasedBy(relay));
    MonitorRecorder monitor(soundServer());
    QTemporaryDir recordings;
    brisen::PlaybackHostEnvironment environment = brisen::PlaybackHostEnvironment::standard();
    environment.recordingRoot = recordings.path().toStdString();
    auto host = std::make_shared<brisen::AudioPlaybackHost>(environment);

    const auto start = SteadyClock::now();
    auto demuxer = std::make_shared<brisen::Demuxer>();
    demuxer->setOpenProfile(brisen::DemuxerOpenProfile::forLoad(12'000'000, 10'000'000));
    demuxer->open(server.url("/live/user/pass/9.ts"));
    finishTask(host->load(demuxer, std::nullopt, std::nullopt));
    host->play();
    const auto firstHeard = [&] { return monitor.firstHeardAfter(start); };
    ASSERT_TRUE(waitUntil([&] { return firstHeard().has_value(); }, 10s)) << "never sounded";
    const auto after = [&](double span) {
        return start + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(span));
    };
    // The last burst out, and time for what was queued then to play, the silences included.
    const auto lastOut = after(relay->lastBurstAt());
    const auto end = after(relay->lastBurstAt() + 2 * BurstRelay::kFirstLateBy);
    spinFor(std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now()));
    const double heard = seconds(monitor.heardBetween(start, end));
    const double silence = seconds(monitor.longestSilenceBetween(*firstHeard(), lastOut));
    // From the second late burst on, what came before holds the player over the wait: the first
    // one was later.
    const double laterSilence = seconds(monitor.longestSilenceBetween(after(7 * BurstRelay::kBurstSeconds), lastOut));
    std::printf("[ MEASURE  ] %s: first sound %.2f s after the open began; %.2f s of the %.0f s broadcast heard; "
                "the longest silence %.2f s, %.2f s from the second late burst on\n",
                c.name, seconds(*firstHeard() - start), heard, kBroadcastSeconds, silence, laterSilence);
    EXPECT_GT(heard, kBroadcastSeconds - 0.5) << "the heads of late bursts were dropped";
    EXPECT_LT(laterSilence, 0.3) << "every late burst left a silence";
    host->stop();
}

INSTANTIATE_TEST_SUITE_P(LiveRadio, RadioInBursts,
                         ::testing::Values(BurstCase{"at44100Hz", "aac-radio-10s-44100.ts"},
                                           BurstCase{"at48000Hz", "aac-radio-10s-48000.ts"}),
                         [](const auto& info) { return std::string(info.param.name); });
