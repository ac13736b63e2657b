// The facade's audio tap over real sessions: the native backend's stored segments and the
// software host's played audio come back as the source's tone, 48 kHz mono.
#include "tests/engine/Facade/FacadeRig.h"

#include "tests/support/ExpectedWarnings.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>
#include <thread>

using brisen::AudioTapBuffer;
using brisen::AudioTapStream;
using brisen::PlaybackBackend;
using vezl::test::FacadeRig;
using vezl::test::mediaFixture;
using namespace std::chrono_literals;

namespace {

// Reads the stream (running the event loop) until `seconds` of samples came or `limit` passed.
std::vector<AudioTapBuffer> tapFor(AudioTapStream& stream, double seconds, std::chrono::milliseconds limit = 20s)
{
    std::vector<AudioTapBuffer> out;
    std::size_t samples = 0;
    vezl::test::waitUntil(
        [&] {
            while (auto b = stream.next()) {
                samples += b->frameLength();
                out.push_back(std::move(*b));
            }
            return samples >= std::size_t(seconds * 48000) || stream.isFinished();
        },
        limit);
    return out;
}

// The tone's frequency by the median distance between rising zero crossings.
double tappedToneHz(const std::vector<AudioTapBuffer>& buffers)
{
    std::vector<float> s;
    for (const auto& b : buffers) s.insert(s.end(), b.buffer.begin(), b.buffer.end());
    std::vector<double> periods;
    std::size_t previous = 0;
    for (std::size_t i = 4800; i < s.size(); ++i) {
        if (!(s[i - 1] < 0 && s[i] >= 0)) continue;
        if (previous) periods.push_back(double(i - previous));
        previous = i;
    }
    if (periods.size() < 10) return 0;
    std::sort(periods.begin(), periods.end());
    double sum = 0;
    const std::size_t from = periods.size() / 4, to = periods.size() * 3 / 4;
    for (std::size_t i = from; i < to; ++i) sum += periods[i];
    return 48000.0 / (sum / double(to - from));
}

QStringList tapNoAudioDevice() { return {"PulseAudioService"}; }

// Reads a tap's stream on a thread of its own, as a client would, so the stream's bounded queue
// never drops a buffer while the test waits on the main thread.
class TapRecorder {
public:
    explicit TapRecorder(AudioTapStream stream)
        : m_stream(std::move(stream))
        , m_thread([this] { run(); })
    {
    }
    ~TapRecorder()
    {
        m_quit = true;
        m_thread.join();
    }
    std::vector<AudioTapBuffer> buffers() const
    {
        std::lock_guard guard(m_lock);
        return m_buffers;
    }
    std::size_t count() const
    {
        std::lock_guard guard(m_lock);
        return m_buffers.size();
    }
    // The number of buffers received when the newest discontinuity came (0 before any).
    std::size_t lastDiscontinuityAt() const
    {
        std::lock_guard guard(m_lock);
        return m_lastDiscontinuityAt;
    }
    // The time the newest buffer ends at (0 before any).
    double reachedTime() const
    {
        std::lock_guard guard(m_lock);
        if (m_buffers.empty()) return 0;
        return m_buffers.back().sourceTime + double(m_buffers.back().frameLength()) / 48000.0;
    }

private:
    void run()
    {
        while (!m_quit) {
            auto b = m_stream.next(20ms);
            if (!b) continue;
            std::lock_guard guard(m_lock);
            if (b->discontinuity) m_lastDiscontinuityAt = m_buffers.size() + 1;
            m_buffers.push_back(std::move(*b));
        }
    }

    AudioTapStream m_stream;
    mutable std::mutex m_lock;
    std::vector<AudioTapBuffer> m_buffers;
    std::size_t m_lastDiscontinuityAt = 0;
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
};

// Where a tone of `hz` stands against the time the buffer is stamped with: the phase (radians)
// of the signal relative to sin(2 pi hz t) over `n` samples from `from`, and its amplitude.
// Samples that match their stamps keep one phase all along; a gap or a repeat moves it.
struct TonePhase {
    double phase = 0;
    double amplitude = 0;
};
TonePhase phaseAgainstStamp(const AudioTapBuffer& b, std::size_t from, std::size_t n, double hz = 440.0)
{
    double in = 0, quad = 0;
    for (std::size_t i = from; i < from + n; ++i) {
        const double t = b.sourceTime + double(i) / 48000.0;
        in += b.buffer[i] * std::sin(2 * std::numbers::pi * hz * t);
        quad += b.buffer[i] * std::cos(2 * std::numbers::pi * hz * t);
    }
    return {std::atan2(quad, in), 2.0 * std::hypot(in, quad) / double(n)};
}

double wrappedDifference(double a, double b) { return std::remainder(a - b, 2 * std::numbers::pi); }

// The buffers from one discontinuity to the next.
std::vector<std::vector<AudioTapBuffer>> tapRuns(const std::vector<AudioTapBuffer>& buffers)
{
    std::vector<std::vector<AudioTapBuffer>> runs;
    for (const auto& b : buffers) {
        if (b.discontinuity || runs.empty()) runs.emplace_back();
        runs.back().push_back(b);
    }
    return runs;
}

double toneRMS(const std::vector<float>& samples)
{
    double sum = 0;
    for (float v : samples) sum += double(v) * v;
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

double endOf(const AudioTapBuffer& b) { return b.sourceTime + double(b.frameLength()) / 48000.0; }

} // namespace

TEST(BrisenEngineAudioTap, OnTheNativeBackendTheStoredSegmentsComeBackAsTheSourceTone)
{
    FacadeRig rig(FacadeRig::Player::fake);
    auto outcome = rig.load(mediaFixture("h264-aac-10s.mp4").string());
    ASSERT_TRUE(FacadeRig::finish(outcome));
    ASSERT_FALSE(outcome->error) << vezl::test::describeError(outcome->error);
    ASSERT_EQ(rig.engine->playbackBackend().value(), PlaybackBackend::native);

    vezl::test::EngineLogCapture log;
    AudioTapStream stream = rig.engine->installAudioTap();
    EXPECT_TRUE(log.has("[BrisenEngine] audio tap installed (backend=native live=true)"));
    const auto buffers = tapFor(stream, 9.0);
    ASSERT_FALSE(buffers.empty());
    EXPECT_TRUE(buffers.front().discontinuity);
    std::size_t samples = 0;
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        samples += buffers[i].frameLength();
        if (i > 0) {
            EXPECT_GT(buffers[i].sourceTime, buffers[i - 1].sourceTime) << i;
            EXPECT_FALSE(buffers[i].discontinuity) << i;
        }
    }
    EXPECT_GE(samples, 9u * 48000u);
    EXPECT_NEAR(tappedToneHz(buffers), 440.0, 2.0);
    EXPECT_EQ(brisen::BrisenEngine::audioTapFormat(), (brisen::AudioTapFormat{48000, 1}));

    // A new load ends the tap: its stream finishes.
    auto next = rig.load(mediaFixture("h264-aac.mp4").string());
    ASSERT_TRUE(FacadeRig::finish(next));
    EXPECT_TRUE(vezl::test::waitUntil([&] {
        while (stream.next()) {
        }
        return stream.isFinished();
    }));
}

TEST(BrisenEngineAudioTap, OnTheSoftwareBackendThePlayedAudioIsTapped)
{
    vezl::test::ExpectedWarnings warnings(tapNoAudioDevice());
    FacadeRig rig(FacadeRig::Player::fake);
    auto outcome = rig.load(mediaFixture("vp9-opus.webm").string());
    ASSERT_TRUE(FacadeRig::finish(outcome));
    ASSERT_FALSE(outcome->error) << vezl::test::describeError(outcome->error);
    ASSERT_EQ(rig.engine->playbackBackend().value(), PlaybackBackend::software);

    vezl::test::EngineLogCapture log;
    AudioTapStream stream = rig.engine->installAudioTap();
    EXPECT_TRUE(log.has("[BrisenEngine] audio tap installed (backend=software live=true)"));
    const auto buffers = tapFor(stream, 1.0);
    ASSERT_GE(buffers.size(), 5u);
    for (std::size_t i = 1; i < buffers.size(); ++i) {
        EXPECT_NEAR(buffers[i].sourceTime, buffers[i - 1].sourceTime + double(buffers[i - 1].frameLength()) / 48000.0,
                    0.05)
            << i;
    }
    EXPECT_NEAR(tappedToneHz(buffers), 440.0, 2.0);

    rig.engine->removeAudioTap();
    EXPECT_TRUE(vezl::test::waitUntil([&] {
        while (stream.next()) {
        }
        return stream.isFinished();
    }));
    rig.engine->removeAudioTap(); // nothing installed: nothing happens
}

TEST(BrisenEngineAudioTap, WithoutAFeedTheStreamEndsAtOnce)
{
    FacadeRig rig(FacadeRig::Player::fake);
    {
        vezl::test::EngineLogCapture log;
        AudioTapStream idle = rig.engine->installAudioTap();
        EXPECT_TRUE(idle.isFinished());
        EXPECT_TRUE(log.has("[BrisenEngine] audio tap installed (backend=none live=false)"));
    }
    // A native session whose source has no audio.
    auto outcome = rig.load(mediaFixture("h264-sparse-keys.mkv").string());
    ASSERT_TRUE(FacadeRig::finish(outcome));
    ASSERT_EQ(rig.engine->playbackBackend().value(), PlaybackBackend::native);
    vezl::test::EngineLogCapture log;
    AudioTapStream silent = rig.engine->installAudioTap();
    EXPECT_TRUE(silent.isFinished());
    EXPECT_TRUE(log.has("[AudioTap] source has no audio track"));
    EXPECT_TRUE(log.has("[BrisenEngine] audio tap installed (backend=native live=false)"));
}

TEST(BrisenEngineAudioTap, ASecondInstallEndsTheFirstAndAnAbandonedStreamStopsItsReader)
{
    FacadeRig rig(FacadeRig::Player::fake);
    auto outcome = rig.load(mediaFixture("h264-aac-10s.mp4").string());
    ASSERT_TRUE(FacadeRig::finish(outcome));
    auto readers = [] {
        const auto names = vezl::test::threadNames();
        return std::count(names.begin(), names.end(), "brisen.audiotap");
    };
    AudioTapStream first = rig.engine->installAudioTap();
    EXPECT_TRUE(vezl::test::waitUntil([&] { return readers() == 1; }));
    AudioTapStream second = rig.engine->installAudioTap();
    EXPECT_TRUE(vezl::test::waitUntil([&] {
        while (first.next()) {
        }
        return first.isFinished() && readers() == 1;
    }));
    EXPECT_FALSE(second.isFinished());
    // The consumer walks away: the tap is torn down on the main thread, its reader ends.
    second = AudioTapStream(nullptr);
    EXPECT_TRUE(vezl::test::waitUntil([&] { return readers() == 0; }));
}

TEST(BrisenEngineAudioTap, OnARealSessionTheTapFollowsSeeksWithTheToneAndSendsNothingTwice)
{
    // The source runs well past the tap's lead of 10 s, so a seek lands beyond what it decoded.
    FacadeRig rig(FacadeRig::Player::gstreamer);
    auto& e = *rig.engine;
    auto outcome = rig.load(mediaFixture("h264-aac-40s.mp4").string());
    ASSERT_TRUE(FacadeRig::finish(outcome));
    ASSERT_FALSE(outcome->error) << vezl::test::describeError(outcome->error);
    ASSERT_EQ(e.playbackBackend().value(), PlaybackBackend::native);
    ASSERT_TRUE(rig.playsFrames(3));
    auto* host = e.nativeHostForTesting();
    auto playhead = [&] { return host->renderedTime.value() + e.playlistShiftSeconds().value(); };
    auto seekTo = [&](double t) {
        // Every playhead the host publishes from the seek on: a main thread held up by a slow
        // machine would let a poll miss the landing while the player plays on from it.
        std::vector<double> published;
        auto watch =
            host->renderedTime.sink([&](double r) { published.push_back(r + e.playlistShiftSeconds().value()); });
        published.clear(); // the position before the seek
        auto seek = vezl::test::startCapture(e.seek(t));
        ASSERT_TRUE(FacadeRig::finish(seek, 20s));
        ASSERT_TRUE(vezl::test::waitUntil(
            [&] {
                return std::any_of(published.begin(), published.end(), [&](double p) { return std::abs(p - t) < 1.0; });
            },
            10s))
            << playhead();
    };

    TapRecorder tap(e.installAudioTap());
    // From the start the tap runs its lead ahead of the player.
    ASSERT_TRUE(vezl::test::waitUntil([&] { return tap.reachedTime() >= 9.5; }, 20s)) << tap.reachedTime();

    struct Jump {
        const char* name;
        double to;
        bool reSyncs; // beyond what the tap decoded, or behind it
    };
    const Jump jumps[] = {
        {"forward past the decoded audio", 25.0, true},
        {"back to the start", 5.0, true},
        {"forward inside the decoded audio", 9.0, false},
    };
    std::vector<std::size_t> jumpAt; // the first buffer sent after each jump
    for (const auto& j : jumps) {
        SCOPED_TRACE(j.name);
        const std::size_t before = tap.count();
        ASSERT_NO_FATAL_FAILURE(seekTo(j.to));
        jumpAt.push_back(before);
        // The tap runs on from the landing (after a re-sync, from its first buffer there): its
        // lead again, while the player moves on.
        const double until = std::min(j.to + 9.5, 39.5);
        auto reSynced = [&] { return tap.lastDiscontinuityAt() > before; };
        ASSERT_TRUE(vezl::test::waitUntil(
            [&] { return tap.count() > before && (!j.reSyncs || reSynced()) && tap.reachedTime() >= until; }, 30s))
            << tap.reachedTime();
    }
    // The player plays on over segment boundaries: the tap follows it with its lead, and never
    // goes back for audio it sent.
    ASSERT_TRUE(vezl::test::waitUntil([&] { return playhead() >= 13.0; }, 20s)) << playhead();
    EXPECT_TRUE(vezl::test::waitUntil([&] { return tap.reachedTime() >= playhead() + 9.0; }, 10s))
        << tap.reachedTime() << " at " << playhead();
    e.removeAudioTap();

    const auto buffers = tap.buffers();
    const auto runs = tapRuns(buffers);
    // One run from the start and one per jump that re-synced; the jump inside the decoded
    // audio only moved the playhead.
    std::string starts;
    for (const auto& run : runs) starts += " " + std::to_string(run.front().sourceTime);
    ASSERT_EQ(runs.size(), 3u) << "runs start at" << starts;
    EXPECT_TRUE(buffers.front().discontinuity);
    EXPECT_NEAR(runs[0].front().sourceTime, 0.0, 0.1);
    for (std::size_t r = 1; r < runs.size(); ++r) {
        SCOPED_TRACE(jumps[r - 1].name);
        // Each re-sync starts at the segment that holds the landing (segments are at most a few
        // seconds long), never before it was asked for.
        EXPECT_LE(runs[r].front().sourceTime, jumps[r - 1].to + 0.05);
        EXPECT_GE(runs[r].front().sourceTime, jumps[r - 1].to - 6.5);
    }
    // Forward past the decoded audio: nothing sent before is sent again.
    EXPECT_GE(runs[1].front().sourceTime, endOf(runs[0].back()) - 0.001);
    // The jump inside the decoded audio: the tap went on where it was.
    ASSERT_GT(buffers.size(), jumpAt[2]);
    EXPECT_FALSE(buffers[jumpAt[2]].discontinuity);

    const double stereoToneRMS = 0.125 * std::sqrt(0.5) / std::sqrt(2.0);
    const auto reference = phaseAgainstStamp(runs[0][2], 0, 4800);
    for (std::size_t r = 0; r < runs.size(); ++r) {
        SCOPED_TRACE("run " + std::to_string(r));
        const auto& run = runs[r];
        std::vector<float> samples;
        for (std::size_t i = 0; i < run.size(); ++i) {
            samples.insert(samples.end(), run[i].buffer.begin(), run[i].buffer.end());
            if (i == 0) continue;
            // Each buffer starts where the one before ended: no gap, no audio sent twice.
            EXPECT_NEAR(run[i].sourceTime, endOf(run[i - 1]), 0.001) << i;
            // The samples are the tone at the times they are stamped with.
            if (run[i].frameLength() < 4800) continue;
            const auto here = phaseAgainstStamp(run[i], 0, 4800);
            EXPECT_LT(std::abs(wrappedDifference(here.phase, reference.phase)), 0.3)
                << "buffer " << i << " at " << run[i].sourceTime;
            EXPECT_NEAR(here.amplitude, reference.amplitude, reference.amplitude * 0.15)
                << "buffer " << i << " at " << run[i].sourceTime;
        }
        EXPECT_GE(samples.size(), std::size_t(8 * 48000));
        EXPECT_NEAR(tappedToneHz(run), 440.0, 2.0);
        EXPECT_NEAR(toneRMS(samples), stereoToneRMS, stereoToneRMS * 0.1);
    }
}
