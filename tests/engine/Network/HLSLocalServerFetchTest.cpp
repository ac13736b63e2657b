// Other HLS clients fetch a whole session byte-exact: curl resource by resource, and FFmpeg's
// HLS reader through the playlists.
#include "tests/engine/Network/HlsTestSession.h"

#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

using vezl::test::HlsTestSession;

using vezl::test::fileContents;

namespace {

// Runs a command; its standard output.
std::string run(const std::string& command, int& status)
{
    std::string out;
    // If the pipe cannot open, the output stays empty and status keeps the caller's value, -1 in
    // these tests.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // pclose gives the wait status, which is 0 only when the command exited with 0.
    status = ::pclose(pipe);
    return out;
}

} // namespace

TEST(HLSLocalServerFetch, CurlFetchesEveryResourceByteExact)
{
    HlsTestSession session;
    const auto out = vezl::test::freshTestFolder("curl");
    // -f makes curl fail on an HTTP error status, such as a 503, instead of saving the error body.
    std::string command = "curl -s -f --max-time 60";
    std::vector<std::pair<std::string, std::filesystem::path>> resources = {
        {"/init.mp4", session.fixtureFolder / "init.mp4"}};
    // Served names are seg<k>.mp4 without padding, while files are segNNN.m4s; pairing them by
    // index checks that mapping.
    for (std::size_t k = 0; k < session.producer->plan().size(); ++k)
        resources.emplace_back("/seg" + std::to_string(k) + ".mp4",
                               session.producer->segmentFile(static_cast<std::int64_t>(k)));
    // One curl run with an -o per URL; output files are named by position.
    for (std::size_t i = 0; i < resources.size(); ++i)
        command += " -o " + (out / std::to_string(i)).string() + " " + session.url(resources[i].first);
    int status = -1;
    run(command, status);
    ASSERT_EQ(status, 0) << command;
    for (std::size_t i = 0; i < resources.size(); ++i)
        EXPECT_EQ(fileContents(out / std::to_string(i)), fileContents(resources[i].second)) << resources[i].first;
}

TEST(HLSLocalServerFetch, FFmpegReadsTheSameStreamsAsFromTheFiles)
{
    HlsTestSession session;
    const auto hash = [](const std::string& input) {
        int status = -1;
        // framemd5 with -c copy hashes every packet of every stream without decoding; stderr is
        // merged so errors show in the failure message.
        auto text = run("ffmpeg -nostdin -v error -i '" + input + "' -map 0 -c copy -f framemd5 - 2>&1", status);
        EXPECT_EQ(status, 0) << text;
        return text;
    };
    const auto fromServer = hash(session.url("/media.m3u8"));
    const auto fromFiles = hash((session.fixtureFolder / "index.m3u8").string());
    // Keeps two empty or error-only outputs from passing as equal.
    EXPECT_GT(fromFiles.size(), 1000u);
    EXPECT_EQ(fromServer, fromFiles);
    // And through the master playlist.
    EXPECT_EQ(hash(session.url("/master.m3u8")), fromFiles);
}
