/*
 * Tests AudioTapProbe, which taps a remux session's audio through SessionTapSource, writes it as a
 * mono 32-bit float WAV and returns a one-line summary. Writer tests read the header back field by
 * field with little-endian helpers and check which output paths and sizes are refused. The session
 * tests run a real HLSRemuxSession over media fixtures: one with audio is checked for length,
 * pitch and level, one without audio for an empty file. Failures are checked through ProbeError's
 * kind and message.
 */
#include "engine/Audio/Tap/AudioTapProbe.h"
#include "engine/Video/Session/HLSRemuxSession.h"
#include "engine/Video/Session/SessionTapSource.h"

#include "tests/engine/Audio/Tap/TapTestKit.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestTools.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

using brisen::AudioTapProbe;
using vezl::test::fileContents;
using vezl::test::mediaFixture;
namespace fs = std::filesystem;

namespace {

// Reads four bytes little-endian: the loop starts at the highest byte so it ends up shifted
// furthest; bytes 30 00 00 00 give 48.
std::uint32_t u32At(const std::string& bytes, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | std::uint8_t(bytes[at + std::size_t(i)]);
    return v;
}
std::uint16_t u16At(const std::string& bytes, std::size_t at)
{
    // The low byte comes first in the file.
    return std::uint16_t(std::uint8_t(bytes[at]) | (std::uint8_t(bytes[at + 1]) << 8));
}

// The samples of a mono float WAV file written by the probe.
std::vector<float> wavSamples(const std::string& bytes)
{
    // Everything after the 44-byte header is taken as packed 4-byte floats.
    std::vector<float> out((bytes.size() - 44) / 4);
    std::memcpy(out.data(), bytes.data() + 44, out.size() * 4);
    return out;
}

// Runs the probe over a remux session of `url` set up as the diagnostic runs one (an HDR display,
// matched content, the surround-compatible bridge), started here and stopped once it is done.
std::string probeSessionOf(const std::string& url, double seconds, const std::string& out,
                           const vezl::test::SessionRoot& root)
{
    brisen::HLSRemuxSession::Settings settings;
    settings.url = url;
    settings.displaySupportsHDR = true;
    settings.matchContentEnabled = true;
    settings.audioBridgeMode = brisen::AudioBridgeMode::surroundCompat;
    settings.sourceReopenableByURL = true;
    settings.forwardBufferSegments = 10;
    brisen::HLSRemuxSession::Environment environment;
    environment.segmentRoot = root.path();
    // The session runs with default Timings and writes its segments under the test's own root.
    auto session = brisen::HLSRemuxSession::create(std::move(settings), brisen::HLSRemuxSession::Timings{}, environment);
    session->start();
    // The Stopper stops the session on every way out of this function, including a throw from run,
    // which the failure test relies on.
    struct Stopper {
        std::shared_ptr<brisen::HLSRemuxSession> session;
        ~Stopper() { session->stop(); }
    } stopper{session};
    AudioTapProbe::Options options;
    options.pollSeconds = 0.1;
    return AudioTapProbe::run(brisen::SessionTapSource::create(session), seconds, out, options);
}

} // namespace

TEST(AudioTapProbe, WritesTheHeaderFieldsOfAMonoFloatWAV)
{
    vezl::test::TempFolder dir("tap-probe");
    const fs::path path = dir.path() / "three.wav";
    ASSERT_TRUE(AudioTapProbe::writeFloat32WAV({0.5f, -0.25f, 1.0f}, 48000, path.string()));
    const std::string bytes = fileContents(path);
    // A 44-byte header plus three floats of 4 bytes each gives 56.
    ASSERT_EQ(bytes.size(), 56u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // The RIFF size counts the whole file but its first 8 bytes: 56 - 8 = 48.
    EXPECT_EQ(u32At(bytes, 4), 48u);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32At(bytes, 16), 16u);
    EXPECT_EQ(u16At(bytes, 20), 3u); // IEEE float
    EXPECT_EQ(u16At(bytes, 22), 1u);
    EXPECT_EQ(u32At(bytes, 24), 48000u);
    // Byte rate is 48000 frames times 4 bytes per mono float frame, 192000; block align is then 4
    // bytes and each sample 32 bits.
    EXPECT_EQ(u32At(bytes, 28), 192000u);
    EXPECT_EQ(u16At(bytes, 32), 4u);
    EXPECT_EQ(u16At(bytes, 34), 32u);
    EXPECT_EQ(bytes.substr(36, 4), "data");
    // Data size is 3 samples times 4 bytes.
    EXPECT_EQ(u32At(bytes, 40), 12u);
    EXPECT_EQ(wavSamples(bytes), (std::vector<float>{0.5f, -0.25f, 1.0f}));
}

TEST(AudioTapProbe, WritesOnlyANewFileInsideAnExistingDirectory)
{
    vezl::test::TempFolder dir("tap-probe");
    const fs::path existing = dir.path() / "taken.wav";
    {
        std::ofstream(existing) << "keep me";
    }
    const fs::path target = dir.path() / "target.wav";
    {
        std::ofstream(target) << "precious";
    }
    // The link points at target, so refusing it is what keeps "precious" intact.
    fs::create_symlink(target, dir.path() / "link.wav");
    struct Case {
        const char* what;
        fs::path path;
    };
    const Case cases[] = {
        {"an existing file", existing},
        {"a link to a file", dir.path() / "link.wav"},
        {"a directory that does not exist", dir.path() / "missing" / "out.wav"},
        {"the directory itself", dir.path() / ".."},
    };
    for (const auto& c : cases) EXPECT_FALSE(AudioTapProbe::writeFloat32WAV({0.1f}, 48000, c.path.string())) << c.what;
    EXPECT_EQ(fileContents(existing), "keep me");
    EXPECT_EQ(fileContents(target), "precious");
    // Sample rates the header's 32-bit byte rate cannot hold are refused too.
    EXPECT_FALSE(AudioTapProbe::writeFloat32WAV({0.1f}, 1 << 30, (dir.path() / "rate.wav").string()));
    EXPECT_FALSE(AudioTapProbe::writeFloat32WAV({0.1f}, 0, (dir.path() / "zero.wav").string()));
    // A refused rate leaves no file behind.
    EXPECT_FALSE(fs::exists(dir.path() / "rate.wav"));
}

TEST(AudioTapProbe, SampleCountsOverTheFormatsFourGibibytesAreRefused)
{
    // The data size field is 32 bits and the RIFF size adds 36 bytes to it.
    const std::uint64_t largest = (0xFFFFFFFFull - 36) / 4;
    EXPECT_TRUE(AudioTapProbe::fitsFloat32WAV(largest, 48000));
    EXPECT_FALSE(AudioTapProbe::fitsFloat32WAV(largest + 1, 48000));
    EXPECT_FALSE(AudioTapProbe::fitsFloat32WAV(1ull << 32, 48000));
}

TEST(AudioTapProbe, TapsTheSessionsAudioIntoAFileThatReadsBack)
{
    vezl::test::SessionRoot root;
    vezl::test::TempFolder dir("tap-probe");
    const fs::path out = dir.path() / "tap.wav";
    const std::string summary =
        probeSessionOf(mediaFixture("h264-aac-10s.mp4").string(), 2.0, out.string(), root);
    // Exactly one discontinuity is expected, from the first buffer; the groups capture buffer
    // count, seconds, first and last source time and path.
    const std::regex form(R"(audiotap: buffers=(\d+) pcmSeconds=(\d+\.\d\d) discontinuities=1 )"
                          R"(sourceTime=\[(-?[0-9.e-]+) \.\.\. ([0-9.e-]+)\] wrote=(.*))");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(summary, m, form)) << summary;
    EXPECT_GE(std::stod(m[2]), 2.0);
    // The first buffer is stamped at the source's start.
    EXPECT_EQ(m[3], "0.0");
    EXPECT_EQ(m[5], out.string());
    const std::string bytes = fileContents(out);
    ASSERT_GT(bytes.size(), 44u);
    // The data size field matches the bytes actually written after the header.
    EXPECT_EQ(u32At(bytes, 40), bytes.size() - 44);
    const auto samples = wavSamples(bytes);
    // The summary rounds seconds to two decimals, hence the tolerance just over half a hundredth.
    EXPECT_NEAR(double(samples.size()) / 48000.0, std::stod(m[2]), 0.006);
    EXPECT_NEAR(tap_test::zeroCrossingHz(samples, 48000, 4800), 440.0, 2.0);
    EXPECT_GT(tap_test::rms(samples, 4800), 0.05);
}

TEST(AudioTapProbe, ASourceWithoutAudioWritesAnEmptyFileAfterTheDeadline)
{
    vezl::test::SessionRoot root;
    vezl::test::TempFolder dir("tap-probe");
    const fs::path out = dir.path() / "silent.wav";
    const std::string summary =
        probeSessionOf(mediaFixture("h264-sparse-keys.mkv").string(), 0.4, out.string(), root);
    // With no buffers the summary reports a source time range of -1.0 to 0.0.
    EXPECT_EQ(summary,
              "audiotap: buffers=0 pcmSeconds=0.00 discontinuities=0 sourceTime=[-1.0 ... 0.0] wrote=" + out.string());
    // Only the 44-byte header is written.
    EXPECT_EQ(fs::file_size(out), 44u);
}

TEST(AudioTapProbe, FailuresAreReportedWithTheirPath)
{
    vezl::test::SessionRoot root;
    vezl::test::TempFolder dir("tap-probe");
    // The parent directory does not exist, so the WAV cannot be written.
    const std::string out = (dir.path() / "missing" / "tap.wav").string();
    try {
        probeSessionOf(mediaFixture("h264-aac.mp4").string(), 0.2, out, root);
        FAIL() << "no error";
    } catch (const AudioTapProbe::ProbeError& e) {
        EXPECT_EQ(e.kind(), AudioTapProbe::ProbeError::Kind::wavWriteFailed);
        EXPECT_EQ(std::string(e.what()), "WAV write failed at " + out);
    }
    // A source the session cannot open fails with the session's own error.
    EXPECT_ANY_THROW(probeSessionOf((dir.path() / "nothing.mp4").string(), 0.2, (dir.path() / "x.wav").string(), root));
    // The throw comes before anything is written.
    EXPECT_FALSE(fs::exists(dir.path() / "x.wav"));
}
