/*
 * Runs DoviConvertProbe::run end to end on media fixtures and checks both what it reports and what
 * it leaves on disk. The first test converts an HDR10 HEVC file and has the ffmpeg command line
 * decode the written elementary stream. The second test hands run output names that are taken,
 * symlinked or outside the folder, and expects DoviConvertProbeError with nothing created or
 * overwritten.
 */
#include "engine/Video/Bitstream/DoviConvertProbe.h"

#include "tests/support/MediaFixtures.h"
#include "tests/support/TestTools.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace brisen;
namespace fs = std::filesystem;

using vezl::test::TempFolder;

TEST(DoviConvertProbe, WritesTheConvertedVideoAsAnElementaryStreamInsideItsFolder)
{
    TempFolder dir("dovi-probe");
    const auto result =
        DoviConvertProbe::run(vezl::test::mediaFixture("hevc-hdr10.mp4").string(), {}, dir.path(), "out.hevc");
    EXPECT_TRUE(result.videoStreamFound);
    EXPECT_EQ(result.packetsProcessed, 50);
    EXPECT_EQ(result.conversions, 50);
    EXPECT_EQ(result.failures, 0);
    EXPECT_EQ(result.outputPath, (dir.path() / "out.hevc").string());
    // The output file must be readable and writable by its owner only.
    EXPECT_EQ(vezl::test::modeOf(dir.path() / "out.hevc"), mode_t(0600));
    // With -v error, ffmpeg prints nothing on a clean decode, and stderr is merged into the pipe.
    // Any byte read back therefore counts as a failure and is shown in the message.
    const std::string command = "ffmpeg -nostdin -v error -f hevc -i '" + result.outputPath + "' -f null - 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[256];
    const size_t n = std::fread(buffer, 1, sizeof buffer, pipe);
    EXPECT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(n, 0u) << std::string(buffer, n);
}

TEST(DoviConvertProbe, NeverWritesOutsideItsFolderOrOverAFile)
{
    TempFolder dir("dovi-probe");
    const auto source = vezl::test::mediaFixture("hevc-hdr10.mp4").string();
    std::ofstream(dir.path() / "taken.hevc") << "keep me";
    // The link points at a file that does not exist, so the later check that it still does not
    // exist shows run never wrote through the link.
    fs::create_symlink("/tmp/elsewhere.hevc", dir.path() / "link.hevc");
    // The names cover an existing file, a symlink, parent traversal, a subfolder, and the folder
    // names themselves.
    for (const std::string name : {"taken.hevc", "link.hevc", "../escape.hevc", "sub/out.hevc", "..", "."})
        EXPECT_THROW(DoviConvertProbe::run(source, {}, dir.path(), name), DoviConvertProbeError) << name;
    std::ifstream kept(dir.path() / "taken.hevc");
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "keep me");
    EXPECT_FALSE(fs::exists("/tmp/elsewhere.hevc"));
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escape.hevc"));
    // A missing output folder is refused rather than created.
    EXPECT_THROW(DoviConvertProbe::run(source, {}, dir.path() / "missing", "out.hevc"), DoviConvertProbeError);

    // Audio only: nothing is written and no video is reported.
    const auto audio =
        DoviConvertProbe::run(vezl::test::mediaFixture("aac.m4a").string(), {}, dir.path(), "audio.hevc");
    // The result still carries the would-be output path, even though no file is created.
    EXPECT_EQ(audio, (DoviConvertProbeResult{0, 0, 0, (dir.path() / "audio.hevc").string(), false}));
    EXPECT_FALSE(fs::exists(dir.path() / "audio.hevc"));
}
