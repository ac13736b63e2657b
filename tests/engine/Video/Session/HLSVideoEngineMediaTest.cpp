// Whole sessions over media shaped like files met in use: every planned segment is produced and
// holds video, every video frame of the source comes through, no segment is unbounded, audio
// the encoder cannot take at its rate is carried; and a request into a stretch without a
// keyframe of its own is served.
#include "tests/engine/Video/Session/SessionRig.h"
#include "tests/support/EngineLogCapture.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace std::chrono_literals;
using namespace vezl::test;

namespace {

std::string commandOutput(const std::string& command)
{
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    pclose(pipe);
    return output;
}

// The first number ffprobe gives for one entry of a stream (MPEG-TS lists its streams twice).
long probe(const fs::path& file, const std::string& stream, const std::string& entry)
{
    const std::string out = commandOutput("ffprobe -v error -select_streams " + stream +
                                          " -count_packets -show_entries stream=" + entry + " -of csv=p=0 '" +
                                          file.string() + "'");
    return std::strtol(out.c_str(), nullptr, 10);
}

} // namespace

TEST(HLSVideoEngineMedia, EveryPlannedSegmentHoldsVideoAndTheWholeSourceComesThrough)
{
    struct Case {
        const char* fixture;
        const char* audioCodecs; // the CODECS attribute's audio part
        int audioRate;
    };
    const Case cases[] = {
        {"h264-aac-wrap.ts", "mp4a.40.2", 48000},
        {"h264-aac-88s-nocues.mkv", "mp4a.40.2", 48000},
        {"h264-pcm-96k.mkv", "ec-3", 48000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        EngineLogCapture log;
        SessionSettle settle;
        SessionRoot root;
        brisen::HLSVideoEngine::Settings settings;
        settings.forwardBufferSegments = 150; // nobody fetches: the run goes on to the end
        const fs::path source = mediaFixture(c.fixture);
        auto session = makeSession(source.string(), root, settings);
        session->start();
        const auto plan = session->segmentPlan();
        ASSERT_FALSE(plan.empty());
        const std::string codecs = session->provider()->attributes().codecsString;
        EXPECT_NE(codecs.find(std::string(",") + c.audioCodecs), std::string::npos) << codecs;
        ASSERT_TRUE(eventually(
            [&] { return !log.matching("[HLSSegmentProducer] pump finished: reason=eof").empty(); }, 60s));

        const fs::path joined = root.path() / "all.mp4";
        {
            std::ofstream out(joined, std::ios::binary);
            out << *session->cache()->initData(0);
            for (size_t i = 0; i < plan.size(); ++i) {
                SCOPED_TRACE("segment " + std::to_string(i));
                EXPECT_LE(plan[i].durationSeconds, 34.0);
                const auto bytes = session->cache()->peek(int64_t(i));
                ASSERT_TRUE(bytes) << "every planned segment is produced";
                const fs::path one = root.path() / ("one-" + std::to_string(i) + ".mp4");
                std::ofstream(one, std::ios::binary) << *session->cache()->initData(0) << *bytes;
                EXPECT_TRUE(firstVideoPts(one)) << "every segment holds video";
                out << *bytes;
            }
        }
        EXPECT_EQ(probe(joined, "v:0", "nb_read_packets"), probe(source, "v:0", "nb_read_packets"))
            << "every video frame of the source";
        EXPECT_EQ(probe(joined, "a:0", "sample_rate"), c.audioRate);
        session->stop();
    }
}

// 40 s of H.264 with keyframes at 0 and 35 s only: the grid's last segment (36 to 40 s) holds no
// keyframe. A request for it restarts the producer, which starts from the keyframe at 35 s.
TEST(HLSVideoEngineMedia, ASegmentWithoutAKeyframeOfItsOwnIsServedFromTheKeyframeBeforeIt)
{
    EngineLogCapture log;
    SessionSettle settle;
    SessionRoot root;
    auto session = makeSession(mediaFixture("h264-keygap.mp4").string(), root);
    session->start();
    const auto plan = session->segmentPlan();
    ASSERT_EQ(plan.size(), 10u);
    const uint16_t port = session->server()->port();
    const HttpResult init = httpGet(port, "/init.mp4");
    const HttpResult segment = httpGet(port, "/seg9.mp4");
    ASSERT_EQ(segment.status, 200);
    const fs::path joined = root.path() / "last.mp4";
    std::ofstream(joined, std::ios::binary) << init.body << segment.body;
    const auto pts = firstVideoPts(joined);
    ASSERT_TRUE(pts);
    EXPECT_NEAR(*pts, 35.0, 0.05) << "the frames keep their own times";
    EXPECT_EQ(log.matching("[HLSSegmentProducer] restart at seg-9 has no keyframe of its own").size(), 1u);
    session->stop();
}
