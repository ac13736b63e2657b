// The facade's audio tap over real sessions: the native backend's stored segments and the
// software host's played audio come back as the source's tone, 48 kHz mono.
#include "tests/engine/Facade/FacadeRig.h"

#include "tests/support/ExpectedWarnings.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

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
