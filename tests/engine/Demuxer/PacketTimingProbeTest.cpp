/*
 * Exercises PacketTimingProbe::run, which opens a source under a named profile, seeks when asked,
 * reads up to a given number of video packets and returns a text report of "[PktDump]" lines. The
 * report has an open-time line, the video stream's timing, packet counts, a dts-delta and a
 * duration histogram, optional seek and end-of-file lines, and sample packet lines. histLine
 * formats one histogram from its most frequent values. The cases also check that no packet stays
 * outstanding after a run, which error kinds are thrown, and that HTTP sources can be read.
 */
#include "engine/Demuxer/PacketTimingProbe.h"

#include "engine/Diagnostics/PacketBalanceTracker.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestTools.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

using brisen::PacketTimingProbe;
using vezl::test::mediaFixture;

namespace {

// Splits the report at newlines, so a trailing empty line is not returned as an element.
std::vector<std::string> reportLines(const std::string& report)
{
    std::vector<std::string> lines;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

} // namespace

TEST(PacketTimingProbe, ReportsTheTimingOfARealStream)
{
    // This plain TEST has no leak fixture, so the outstanding count is taken by hand and compared
    // at the end.
    const auto outstanding = brisen::PacketBalanceTracker::outstanding();
    // Reads 50 packets from the start under the playback profile; with 3 as the last argument the
    // report ends in three sample lines, #001 to #003, giving 5 + 3 = 8 lines.
    const std::string report = PacketTimingProbe::run(mediaFixture("h264-aac.mp4").string(), 0, 50, "playback", 3);
    const auto lines = reportLines(report);
    ASSERT_EQ(lines.size(), 8u) << report;
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\[PktDump\] profile=playback open=\d+ms)"))) << lines[0];
    // 25 fps in a 1/12800 time base: every step and every duration is 512.
    EXPECT_EQ(lines[1], "[PktDump] stream[0] tb=1/12800 avg_frame_rate=25/1 r_frame_rate=25/1 codecpar.video_delay=0");
    // 50 packets give 49 dts deltas, and the clip has a second keyframe within those 50.
    EXPECT_EQ(lines[2], "[PktDump] video packets=50 keyframes=2 NOPTS_dts=0 NOPTS_pts=0 nonMonotonicDts=0");
    EXPECT_EQ(lines[3], "[PktDump] dts-delta histogram (delta x count): 512x49");
    EXPECT_EQ(lines[4], "[PktDump] duration histogram (dur x count): 512x50");
    // A sample line shows K for a keyframe and a dot otherwise; dts may be negative while pts may
    // not.
    EXPECT_TRUE(std::regex_match(lines[5], std::regex(R"(  #001 K dts=-?\d+ pts=\d+ dur=512)"))) << lines[5];
    EXPECT_TRUE(std::regex_match(lines[7], std::regex(R"(  #003 \. dts=-?\d+ pts=\d+ dur=512)"))) << lines[7];
    EXPECT_EQ(brisen::PacketBalanceTracker::outstanding(), outstanding);
}

TEST(PacketTimingProbe, SeekingReadingToTheEndAndReadingNothing)
{
    const std::string path = mediaFixture("h264-aac.mp4").string();
    struct Case {
        double seek;
        int packets;
        std::string expectedLine; // a line the report must hold
        bool seekLine;
    };
    // The cases are: zero packets; a negative seek, which writes no seek line, just as a seek of 0
    // does; a one-second seek that writes one; and a request for 500 packets that meets the end
    // after the clip's 75 video packets.
    const Case cases[] = {
        {0.0, 0, "[PktDump] video packets=0 keyframes=0 NOPTS_dts=0 NOPTS_pts=0 nonMonotonicDts=0", false},
        {-1.0, 0, "[PktDump] dts-delta histogram (delta x count): ", false},
        {1.0, 10, "[PktDump] video packets=10 keyframes=1 NOPTS_dts=0 NOPTS_pts=0 nonMonotonicDts=0", true},
        {0.0, 500, "[PktDump] EOF after 75 video packets", false},
    };
    for (const auto& c : cases) {
        const std::string report = PacketTimingProbe::run(path, c.seek, c.packets, "stillExtraction", 0);
        // The newline is added to the search text so each expected line must match in full and not
        // merely as a prefix.
        EXPECT_NE(report.find(c.expectedLine + "\n"), std::string::npos) << report;
        EXPECT_EQ(report.find("[PktDump] seek to ") != std::string::npos, c.seekLine) << report;
        if (c.packets == 0) {
            // With nothing read, both histograms are empty and the sample line is empty, so the
            // report ends in ": \n\n".
            EXPECT_EQ(report.substr(report.size() - 4), ": \n\n") << "empty histograms, one empty sample line";
        }
    }
    // The restartReopen profile also writes the seek line with its timing.
    EXPECT_NE(PacketTimingProbe::run(path, 1.0, 1, "restartReopen", 0).find("[PktDump] seek to 1.00s took "),
              std::string::npos);
}

TEST(PacketTimingProbe, HistogramsShowTheEightMostFrequentValues)
{
    std::map<std::int64_t, int> histogram;
    // Counts run from 1 to 10. histLine keeps the eight largest in descending count, so the values
    // 2 and 1 are left out.
    for (int v = 1; v <= 10; ++v) histogram[v] = v; // value v seen v times
    EXPECT_EQ(PacketTimingProbe::histLine(histogram, "h"), "[PktDump] h: 10x10 9x9 8x8 7x7 6x6 5x5 4x4 3x3\n");
    EXPECT_EQ(PacketTimingProbe::histLine({}, "empty"), "[PktDump] empty: \n");
    // Values are ordered by count, not by value: 0, seen twice, comes before -3, seen once.
    EXPECT_EQ(PacketTimingProbe::histLine({{0, 2}, {-3, 1}}, "steps"), "[PktDump] steps: 0x2 -3x1\n");
}

TEST(PacketTimingProbe, RefusesUnknownProfilesAndSourcesWithoutVideo)
{
    try {
        // Profile names are matched case-sensitively, so "Playback" is refused.
        PacketTimingProbe::run(mediaFixture("h264-aac.mp4").string(), 0, 1, "Playback", 0);
        FAIL() << "no error";
    } catch (const PacketTimingProbe::ProbeError& e) {
        EXPECT_EQ(e.kind(), PacketTimingProbe::ProbeError::Kind::unknownProfile);
        EXPECT_STREQ(e.what(), "unknown profile 'Playback' (expected playback | restartReopen | stillExtraction)");
    }
    try {
        // An audio-only file opens but has no video stream.
        PacketTimingProbe::run(mediaFixture("aac.m4a").string(), 0, 1, "playback", 0);
        FAIL() << "no error";
    } catch (const PacketTimingProbe::ProbeError& e) {
        EXPECT_EQ(e.kind(), PacketTimingProbe::ProbeError::Kind::noVideoStream);
        EXPECT_STREQ(e.what(), "source has no video stream");
    }
    // Bytes that are no media: the demuxer's open error comes through.
    vezl::test::TempFolder dir("pktdump");
    const auto garbage = dir.path() / "garbage.mp4";
    std::ofstream(garbage) << vezl::test::randomBytes(0, 4096, 3);
    // Only some exception is expected here, not a ProbeError kind.
    EXPECT_ANY_THROW(PacketTimingProbe::run(garbage.string(), 0, 1, "playback", 0));
}

TEST(PacketTimingProbe, ReadsARemoteSourceOverHTTP)
{
    vezl::test::TestHttpServer server;
    // The faststart variant of the clip is served over HTTP.
    server.serve("/clip.mp4", vezl::test::HttpAnswer::fromFile(mediaFixture("h264-aac-faststart.mp4"), "video/mp4"));
    const std::string report = PacketTimingProbe::run(server.url("/clip.mp4"), 0, 25, "stillExtraction", 1);
    EXPECT_NE(report.find("[PktDump] video packets=25 keyframes=1 "), std::string::npos) << report;
    // At least one request reached the server, so the data really came over HTTP.
    EXPECT_FALSE(server.requests().empty());
}
