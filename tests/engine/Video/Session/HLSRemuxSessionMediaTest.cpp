// Whole sessions over media shaped like files met in use: every planned segment is produced and
// holds video, every video frame of the source comes through, no segment is unbounded, audio
// the encoder cannot take at its rate is carried; and a request into a stretch without a
// keyframe of its own is served.
#include "tests/engine/Video/Session/SessionRig.h"
#include "tests/support/EngineLogCapture.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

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
    const std::string out =
        commandOutput("ffprobe -v error -select_streams " + stream + " -count_packets -show_entries stream=" + entry +
                      " -of csv=p=0 '" + file.string() + "'");
    return std::strtol(out.c_str(), nullptr, 10);
}

// A figure of this process's memory status in kB ("VmRSS", "VmHWM").
long memoryStatusKb(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return -1;
}

// GETs `path` from the loopback server and counts the body's bytes without keeping them (chunk
// framing included, a few bytes).
struct CountedAnswer {
    int status = 0;
    std::int64_t bodyBytes = 0;
};
CountedAnswer countedGet(uint16_t port, const std::string& path)
{
    CountedAnswer answer;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return answer;
    }
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string head;
    char buffer[65536];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        if (answer.status != 0) {
            answer.bodyBytes += n;
            continue;
        }
        head.append(buffer, size_t(n));
        const auto end = head.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        answer.status = head.size() >= 12 ? std::atoi(head.c_str() + 9) : -1;
        answer.bodyBytes = std::int64_t(head.size() - end - 4);
    }
    ::close(fd);
    return answer;
}

} // namespace

TEST(HLSRemuxSessionMedia, EveryPlannedSegmentHoldsVideoAndTheWholeSourceComesThrough)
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
        brisen::HLSRemuxSession::Settings settings;
        settings.forwardBufferSegments = 150; // nobody fetches: the run goes on to the end
        const fs::path source = mediaFixture(c.fixture);
        auto session = makeSession(source.string(), root, settings);
        session->start();
        const auto plan = session->segmentPlan();
        ASSERT_FALSE(plan.empty());
        const std::string codecs = session->provider()->attributes().codecsString;
        EXPECT_NE(codecs.find(std::string(",") + c.audioCodecs), std::string::npos) << codecs;
        ASSERT_TRUE(
            eventually([&] { return !log.matching("[HLSSegmentProducer] pump finished: reason=eof").empty(); }, 60s));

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
TEST(HLSRemuxSessionMedia, ASegmentWithoutAKeyframeOfItsOwnIsServedFromTheKeyframeBeforeIt)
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

// A source whose keyframes lie far apart gives segments one picture group long, however large
// (here the whole 32 MB file in one segment). A segment the player asks for before it is made is
// still sent from its file as it was written, not gathered whole in memory first: the
// process's peak memory while it is served grows by far less than the segment.
TEST(HLSRemuxSessionMedia, ALongSegmentIsServedWithoutBeingHeldWholeInMemory)
{
    EngineLogCapture log;
    SessionSettle settle;
    SessionRoot root;
    const fs::path source = mediaFixture("h264-one-gop-40s.mp4");
    const auto sourceBytes = std::int64_t(fs::file_size(source));
    // Read at 12 MB/s, the segment takes a few seconds to make: the request waits for it.
    TestHttpServer origin;
    origin.serve("/long.mp4", HttpAnswer::fromFile(source, "video/mp4").throttled(12'000'000));
    auto session = makeSession(origin.url("/long.mp4"), root);
    session->start();
    const uint16_t port = session->server()->port();
    ASSERT_EQ(httpGet(port, "/init.mp4").status, 200);
    ASSERT_FALSE(session->cache()->storedFile(0)) << "the segment is made while it is asked for";

    std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from what is resident now
    const long residentBefore = memoryStatusKb("VmRSS");
    const CountedAnswer segment = countedGet(port, "/seg0.mp4");
    const long peakDuring = memoryStatusKb("VmHWM");
    ASSERT_EQ(segment.status, 200);
    const auto stored = session->cache()->storedFile(0);
    ASSERT_TRUE(stored);
    const auto segmentBytes = std::int64_t(fs::file_size(*stored));
    EXPECT_GT(segmentBytes, sourceBytes * 9 / 10) << "one segment holds the whole picture group";
    EXPECT_GE(segment.bodyBytes, segmentBytes);
    EXPECT_LT(segment.bodyBytes, segmentBytes + 64);
    ASSERT_GT(residentBefore, 0);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed blocks resident in its quarantine (256 MB by default), so every
    // chunk sent stays counted in the peak however soon it is freed; only the normal build can
    // tell a segment held whole from one passed through.
    (void)peakDuring;
#else
    EXPECT_LT((peakDuring - residentBefore) * 1024, segmentBytes / 2)
        << "peak " << peakDuring << " kB, resident before " << residentBefore << " kB, segment " << segmentBytes
        << " B";
#endif
    EXPECT_FALSE(log.matching("[HLSRemuxSession] seg0: served ").empty()) << "the request waited for the producer";
    session->stop();
}

namespace {

// Pictures (stream "v:0") or audio frames ("a:0") a player shows of a file: every decoded frame
// whose presentation time is not before 0, the file's edit list honoured.
long shownFrames(const fs::path& file, const std::string& stream)
{
    const std::string out = commandOutput("ffprobe -v error -select_streams " + stream +
                                          " -show_entries frame=pts_time -of csv=p=0 '" + file.string() + "'");
    std::istringstream lines(out);
    std::string line;
    long count = 0;
    while (std::getline(lines, line))
        if (!line.empty() && line != "N/A" && std::strtod(line.c_str(), nullptr) >= -1e-6) ++count;
    return count;
}

// What ffmpeg decodes of a source (its own edit list honoured).
long decodedFrames(const fs::path& file, const std::string& stream)
{
    const std::string out = commandOutput("ffprobe -v error -count_frames -select_streams " + stream +
                                          " -show_entries stream=nb_read_frames -of csv=p=0 '" + file.string() + "'");
    return std::strtol(out.c_str(), nullptr, 10);
}

double formatDuration(const fs::path& file)
{
    return std::strtod(
        commandOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file.string() + "'").c_str(),
        nullptr);
}

} // namespace

// Sources whose timeline does not simply run from their first keyframe: recordings joined end to
// end (the timestamps jump back at the join), an MP4 whose edit list hides the pictures before
// its cut, video that starts after its audio. The playlist lasts what the source plays, every
// segment is served (the last one first, which restarts the producer there: past the join),
// and together they show every picture and sound the source does, no more.
TEST(HLSRemuxSessionMedia, ASourceIsPlannedAndServedAsItPlaysWhereverItsTimestampsBegin)
{
    struct Case {
        const char* fixture;
        double seconds;  // what the playlist lasts; 0: the container's duration
        long audioSlack; // audio frames a cut may split
    };
    const Case cases[] = {
        {"h264-aac-joined.ts", 20.0, 2},
        {"h264-aac-joined-overlap.ts", 20.0, 2},
        {"h264-bframes-aac-edit.mp4", 0, 1},
        {"h264-aac-late-video.mkv", 0, 0},
    };
    for (const auto& c : cases)
        [&] {
            SCOPED_TRACE(c.fixture);
            EngineLogCapture log;
            SessionSettle settle;
            SessionRoot root;
            const fs::path source = mediaFixture(c.fixture);
            auto session = makeSession(source.string(), root);
            session->start();
            const auto plan = session->segmentPlan();
            ASSERT_GE(plan.size(), 2u);
            double total = 0;
            for (const auto& segment : plan) total += segment.durationSeconds;
            ASSERT_NEAR(total, c.seconds > 0 ? c.seconds : formatDuration(source), c.seconds > 0 ? 0.3 : 0.05);

            const uint16_t port = session->server()->port();
            const HttpResult init = httpGet(port, "/init.mp4");
            ASSERT_EQ(init.status, 200);
            const HttpResult last = httpGet(port, "/seg" + std::to_string(plan.size() - 1) + ".mp4");
            EXPECT_EQ(last.status, 200) << "the last segment, asked for first";
            const fs::path joined = root.path() / "all.mp4";
            {
                std::ofstream out(joined, std::ios::binary);
                out << httpGet(port, "/init.mp4").body;
                for (size_t i = 0; i < plan.size(); ++i) {
                    const HttpResult segment = httpGet(port, "/seg" + std::to_string(i) + ".mp4");
                    EXPECT_EQ(segment.status, 200) << "segment " << i;
                    out << segment.body;
                }
            }
            EXPECT_EQ(shownFrames(joined, "v:0"), decodedFrames(source, "v:0")) << "every picture, no more";
            EXPECT_NEAR(shownFrames(joined, "a:0"), decodedFrames(source, "a:0"), c.audioSlack) << "every sound";
            session->stop();
        }();
}
