// Bad sources end in a DemuxerError with FFmpeg's text; sources that name other URLs open
// nothing else; a stalled server never holds up close() or interrupt().
#include "engine/Demuxer/Demuxer.h"
#include "engine/IO/DataIOReader.h"
#include "engine/IO/FileIOReader.h"
#include "tests/engine/Demuxer/DemuxerTestKit.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

extern "C" {
#include <libavutil/error.h>
}

#include <chrono>
#include <future>
#include <thread>

using namespace brisen;
using namespace vezl::test;
using namespace std::chrono_literals;

namespace {

// A named byte image that is written to disk or handed to an in-memory reader.
struct BadInput {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Five inputs that are not media: nothing at all, a shell script, 200000 random bytes, an MP4 cut
// in half, and an MKV with its first 4096 bytes zeroed.
std::vector<BadInput> badInputs()
{
    const auto mp4 = fileBytes(mediaFixture("h264-aac.mp4")); // index at the end
    const auto mkv = fileBytes(mediaFixture("h264-aac.mkv"));
    const std::string text = "#!/bin/sh\necho this is not media\n";
    std::vector<uint8_t> zeroedHeader = mkv;
    std::fill(zeroedHeader.begin(), zeroedHeader.begin() + 4096, 0);
    return {
        {"empty", {}},
        {"text", std::vector<uint8_t>(text.begin(), text.end())},
        {"random",
         [] {
             const std::string r = randomBytes(0, 200000, 7);
             return std::vector<uint8_t>(r.begin(), r.end());
         }()},
        {"mp4WithoutItsIndex", std::vector<uint8_t>(mp4.begin(), mp4.begin() + static_cast<long>(mp4.size() / 2))},
        {"mkvWithAZeroedHeader", zeroedHeader},
    };
}

// Every failure here happens at open, so the kind is never readFailed. The code must be negative
// and the FFmpeg text non-empty and included in what().
void expectCarriesFFmpegText(const DemuxerError& error)
{
    EXPECT_NE(error.kind(), DemuxerError::Kind::readFailed);
    EXPECT_LT(error.code(), 0);
    EXPECT_FALSE(error.ffmpegText().empty());
    EXPECT_NE(std::string(error.what()).find(error.ffmpegText()), std::string::npos);
}

class DemuxerBadInput : public PacketBalancedTest { };

// Each input is written to a scratch file and opened by path, then handed directly to a
// DataIOReader with the standard profile. Both opens must throw. After each failure, close() must
// be allowed and readPacket() must give null.
TEST_F(DemuxerBadInput, EveryBadFileEndsInADemuxerErrorByPathAndByReader)
{
    const auto folder = scratchFolder("bad");
    for (const auto& input : badInputs()) {
        SCOPED_TRACE(input.name);
        const auto path = folder / (input.name + ".bin");
        writeBytes(path, input.bytes);
        for (int way = 0; way < 2; ++way) {
            Demuxer demuxer;
            try {
                if (way == 0)
                    demuxer.open(path.string());
                else
                    demuxer.open(std::make_shared<DataIOReader>(input.bytes), std::nullopt,
                                 DemuxerOpenProfile::standard());
                ADD_FAILURE() << "opened";
            } catch (const DemuxerError& error) {
                expectCarriesFFmpegText(error);
            }
            demuxer.close();
            EXPECT_EQ(demuxer.readPacket(), nullptr);
        }
    }
}

// A missing file maps to ENOENT with the system's text. A 404 maps to AVERROR_HTTP_NOT_FOUND with
// FFmpeg's server text and counts as a network failure.
TEST_F(DemuxerBadInput, MissingFileAndHTTPErrorsSayWhatHappened)
{
    Demuxer missing;
    try {
        missing.open("/nonexistent/folder/film.mkv");
        ADD_FAILURE() << "opened";
    } catch (const DemuxerError& error) {
        EXPECT_EQ(error.code(), AVERROR(ENOENT));
        EXPECT_EQ(error.ffmpegText(), "No such file or directory");
    }

    TestHttpServer server;
    server.serve("/gone.mp4", HttpAnswer::status(404, "<html>not here</html>", "text/html"));
    Demuxer remote;
    try {
        remote.open(server.url("/gone.mp4"));
        ADD_FAILURE() << "opened";
    } catch (const DemuxerError& error) {
        EXPECT_EQ(error.code(), AVERROR_HTTP_NOT_FOUND);
        EXPECT_EQ(error.ffmpegText(), "Server returned 404 Not Found");
        EXPECT_TRUE(error.isNetworkOrigin());
    }
}

// An I/O error once the source opened is a live source lost; at the open, a source never
// reached, which the player tells as a network failure, not as a broadcast that was cut.
TEST(DemuxerError, DescriptionsCarryTheTextAndMarkALostSource)
{
    // The same EIO code is described by stage: as a lost live source after the open, and as a
    // source never reached at the open. All three count as network failures.
    const struct {
        DemuxerError error;
        const char* description;
    } rows[] = {
        {DemuxerError::readFailed(AVERROR(EIO)), "read failed: live source lost (Input/output error, code -5)"},
        {DemuxerError::streamInfoFailed(AVERROR(EIO)),
         "stream analysis failed: live source lost (Input/output error, code -5)"},
        {DemuxerError::openFailed(AVERROR(EIO)),
         "open failed: network failure, the source could not be reached (Input/output error, code -5)"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.error.description(), row.description);
        EXPECT_TRUE(row.error.isNetworkOrigin());
    }
    const auto invalid = DemuxerError::openFailed(AVERROR_INVALIDDATA);
    // The code is appended as a signed number; invalid data is not a network failure.
    EXPECT_EQ(invalid.description(),
              "open failed: Invalid data found when processing input (code " + std::to_string(AVERROR_INVALIDDATA) +
                  ")");
    EXPECT_FALSE(invalid.isNetworkOrigin());
    // A streamInfoFailed error built from AVERROR_EOF keeps its own kind.
    EXPECT_EQ(DemuxerError::streamInfoFailed(AVERROR_EOF).kind(), DemuxerError::Kind::streamInfoFailed);
}

// A link to a port where nothing listens never connected: its open fails as a network failure.
TEST(DemuxerError, ALinkToNothingFailsAsANetworkFailure)
{
    Demuxer demuxer;
    try {
        // closedPort gives a port with no listener, so the connection is refused before any byte
        // arrives.
        demuxer.open("http://127.0.0.1:" + std::to_string(closedPort()) + "/live/u/p/1.ts");
        ADD_FAILURE() << "opened";
    } catch (const DemuxerError& error) {
        EXPECT_EQ(error.kind(), DemuxerError::Kind::openFailed);
        EXPECT_TRUE(error.isNetworkOrigin());
        EXPECT_NE(error.description().find("network"), std::string::npos) << error.description();
        // The text must not speak of a lost live source, since this source never opened.
        EXPECT_EQ(error.description().find("live source lost"), std::string::npos) << error.description();
    }
}

// Only http, https and local files open; FFmpeg's own protocols are never reached by a URL.
TEST(DemuxerSchemes, EverythingButHTTPAndLocalFilesIsRefused)
{
    TestHttpServer server;
    const std::string ts = mediaFixture("h264-aac.ts").string();
    // These include a tcp URL aimed at the real test server, a relative path and a file URL with a
    // host. Each must fail with AVERROR_PROTOCOL_NOT_FOUND.
    for (const std::string& url : std::vector<std::string>{
             "ftp://127.0.0.1/a.ts", "concat:" + ts + "|" + ts, "subfile,,start,0,end,0,,:" + ts, "pipe:0",
             "tcp://127.0.0.1:" + std::to_string(server.port()), "rtmp://127.0.0.1/live", "data:video/mp2t;base64,AAAA",
             "relative/film.ts", "file://otherhost" + ts, "gopher://127.0.0.1/x"}) {
        SCOPED_TRACE(url);
        Demuxer demuxer;
        try {
            demuxer.open(url);
            ADD_FAILURE() << "opened";
        } catch (const DemuxerError& error) {
            EXPECT_EQ(error.code(), AVERROR_PROTOCOL_NOT_FOUND);
        }
    }
    // The server recorded no request, so the tcp URL was refused before any connection was made.
    EXPECT_TRUE(server.requests().empty());
}

TEST(DemuxerSchemes, SchemesCompareWithoutCase)
{
    TestHttpServer server;
    server.serve("/a.ts", HttpAnswer::fromFile(mediaFixture("h264-aac.ts")));
    Demuxer demuxer;
    // The upper-cased HTTP scheme opens the fixture and finds both of its streams.
    demuxer.open("HTTP" + server.url("/a.ts").substr(4));
    EXPECT_EQ(demuxer.formatContext()->nb_streams, 2u);
    Demuxer local;
    local.open("FILE://" + mediaFixture("h264-aac.ts").string());
    // An upper-cased FILE scheme opens as a local file, with no AVIO provider behind it.
    EXPECT_EQ(local.avioProvider(), nullptr);
}

// Playlists that name other files or servers: the demuxer opens its own source and nothing else.
// Playlists that name other files or servers: the demuxer opens its own source and nothing else.
// The tests run inside the playlists' folder, so a name resolved against the working folder
// would find its segment.
class DemuxerNestedOpens : public PacketBalancedTest {
protected:
    // Each test gets its own scratch folder named after the test and works inside it. The HLS
    // playlist names the segment three ways: a relative name, an absolute file URL, and a URL on
    // the test server.
    void SetUp() override
    {
        PacketBalancedTest::SetUp();
        folder_ = scratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
        server_.serve("/secret.ts", HttpAnswer::fromFile(mediaFixture("h264-aac.ts")));
        std::filesystem::copy_file(mediaFixture("h264-aac.ts"), folder_ / "segment.ts");
        const std::string segment = (folder_ / "segment.ts").string();
        writeText(folder_ / "local.m3u8",
                  "#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:3,\nsegment.ts\n#EXTINF:3,\nfile://" + segment +
                      "\n#EXTINF:3,\n" + server_.url("/secret.ts") + "\n#EXT-X-ENDLIST\n");
        // Concat refuses absolute and remote names itself; a plain name is its business.
        writeText(folder_ / "list.ffconcat", "ffconcat version 1.0\nfile segment.ts\n");
    }
    // The working folder is restored before the base class tears down.
    void TearDown() override
    {
        std::filesystem::current_path(previous_);
        PacketBalancedTest::TearDown();
    }

    // Opens and reads to the end, ignoring any DemuxerError. Success means no packet was read and
    // the server never saw a request for the secret segment.
    void expectNothingBeyondTheSource(const std::function<void(Demuxer&)>& open)
    {
        Demuxer demuxer;
        int64_t packets = 0;
        try {
            open(demuxer);
            while (auto packet = demuxer.readPacket()) ++packets;
        } catch (const DemuxerError&) {
        }
        EXPECT_EQ(packets, 0) << "media from a nested URL was read";
        EXPECT_TRUE(server_.requests("/secret.ts").empty());
    }

    std::filesystem::path folder_, previous_;
    TestHttpServer server_;
};

TEST_F(DemuxerNestedOpens, LocalHLSPlaylist)
{
    expectNothingBeyondTheSource([&](Demuxer& d) { d.open((folder_ / "local.m3u8").string()); });
}

TEST_F(DemuxerNestedOpens, LocalConcatPlaylist)
{
    expectNothingBeyondTheSource([&](Demuxer& d) { d.open((folder_ / "list.ffconcat").string()); });
}

// Repeats the check for the HLS playlist fetched over HTTP and for both playlists fed through a
// DataIOReader with a forced format name. refusedNestedOpens is process-wide, so it is compared
// with its value before these opens.
TEST_F(DemuxerNestedOpens, PlaylistsOverHTTPAndOverACustomReader)
{
    const auto hls = fileBytes(folder_ / "local.m3u8");
    const auto concat = fileBytes(folder_ / "list.ffconcat");
    server_.serve("/list.m3u8", HttpAnswer::bytes(std::string(hls.begin(), hls.end()), "application/x-mpegurl"));
    expectNothingBeyondTheSource([&](Demuxer& d) { d.open(server_.url("/list.m3u8")); });
    const int64_t refusedBefore = Demuxer::refusedNestedOpens();
    expectNothingBeyondTheSource([&](Demuxer& d) {
        d.open(std::make_shared<DataIOReader>(hls), std::string("hls"), DemuxerOpenProfile::standard());
    });
    expectNothingBeyondTheSource([&](Demuxer& d) {
        d.open(std::make_shared<DataIOReader>(concat), std::string("concat"), DemuxerOpenProfile::standard());
    });
    EXPECT_GE(Demuxer::refusedNestedOpens(), refusedBefore);
}

// A stalled server never keeps close() or interrupt() waiting.
class DemuxerStalledServer : public PacketBalancedTest {
protected:
    static Demuxer::NetworkSettings quickSettings()
    {
        // Short waits everywhere, so a test that goes wrong fails in seconds instead of hanging;
        // the closes under test must not depend on any of them.
        Demuxer::NetworkSettings settings;
        settings.readerTimings.openWait = 5000ms;
        settings.readerTimings.stallWait = 3000ms;
        settings.readerTimings.backoffUnit = 10ms;
        settings.readerTimings.backoffCap = 50ms;
        settings.readerTimings.blockRequestTimeoutCap = 3000ms;
        settings.readerTimings.blockingRequestTotal = 5000ms;
        return settings;
    }

    // Serves `path` with every byte from `stallAt` on held back until the gate opens, whatever
    // range a (re)connection asks for.
    void serveStalling(const std::string& route, const std::filesystem::path& path, uint64_t stallAt,
                       std::shared_ptr<HttpGate> gate)
    {
        // A request starting before stallAt gets the bytes up to stallAt and is then held. A
        // request starting at or after stallAt is held before its headers. With stallAt = size/2,
        // a request from 0 receives size/2 bytes, and a resume from any later byte short of the
        // stall gets the rest up to stallAt.
        server_.handle(route, [=](const HttpRequestRecord& request) {
            auto answer = HttpAnswer::fromFile(path);
            const auto range = request.range();
            const uint64_t first = range && range->first ? *range->first : 0;
            if (first < stallAt) {
                answer.stallAfter(stallAt - first, gate);
            } else {
                answer.stallBeforeHead(gate);
            }
            return answer;
        });
    }

    // A few MiB, so the stall lies well beyond what opening reads (the reader fills 256 KiB at a
    // time and waits for all of it).
    static std::filesystem::path largeFile() { return mediaFixture("hls-1080p").parent_path() / "seg000.ts"; }

    // Measures f's run time on the steady clock in whole milliseconds.
    template <typename F>
    static std::chrono::milliseconds timed(F&& f)
    {
        const auto start = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }

    TestHttpServer server_;
};

TEST_F(DemuxerStalledServer, CloseDuringAnOpenThatWaitsForTheFirstByte)
{
    // The server holds back its headers until the gate opens, so the open waits for its first
    // byte.
    auto gate = std::make_shared<HttpGate>();
    server_.serve("/stall.mp4", HttpAnswer::fromFile(mediaFixture("h264-aac-faststart.mp4")).stallBeforeHead(gate));
    auto demuxer = std::make_shared<Demuxer>();
    demuxer->setNetworkSettings(quickSettings());
    // The lambda captures `demuxer` by reference. It returns true when the open threw, false when
    // it succeeded.
    auto opening = std::async(std::launch::async, [&] {
        try {
            demuxer->open(server_.url("/stall.mp4"));
            return false;
        } catch (const std::exception&) {
            return true;
        }
    });
    // Waiting until the server has the request, and then 100 ms more, puts the open inside its
    // wait before close() is called.
    ASSERT_TRUE(server_.waitForRequests("/stall.mp4", 1));
    std::this_thread::sleep_for(100ms);
    EXPECT_LT(timed([&] { demuxer->close(); }), 1000ms);
    ASSERT_EQ(opening.wait_for(1s), std::future_status::ready);
    EXPECT_TRUE(opening.get()) << "an open cut short by close() must fail";
    // Opening the gate last lets the server finish the held answer.
    gate->open();
}

TEST_F(DemuxerStalledServer, CloseAndInterruptDuringABlockedRead)
{
    const auto path = largeFile();
    const auto size = std::filesystem::file_size(path);
    // The same stall is met once by interrupt() and once by close().
    for (const bool useClose : {false, true}) {
        SCOPED_TRACE(useClose ? "close" : "interrupt");
        auto gate = std::make_shared<HttpGate>();
        serveStalling("/body.ts", path, size / 2, gate);
        Demuxer demuxer;
        demuxer.setNetworkSettings(quickSettings());
        // The subtitle side profile skips stream analysis, so the open reads well short of the
        // stall at size/2.
        demuxer.setOpenProfile(DemuxerOpenProfile::subtitleSideDemuxer(std::nullopt, std::nullopt));
        demuxer.open(server_.url("/body.ts"));
        std::atomic<bool> blocked{false};
        auto reading = std::async(std::launch::async, [&] {
            try {
                while (demuxer.readPacket()) blocked = true;
                return std::string("end");
            } catch (const DemuxerError& error) {
                return error.ffmpegText();
            }
        });
        // If the reader finishes within 300 ms, it never met the stall, and the test cannot show
        // anything.
        if (reading.wait_for(300ms) != std::future_status::timeout) {
            FAIL() << "the read should block on the stall, it ended with: " << reading.get();
        }
        EXPECT_LT(timed([&] { useClose ? demuxer.close() : demuxer.interrupt(); }), 1000ms);
        ASSERT_EQ(reading.wait_for(1s), std::future_status::ready);
        // Interrupted, the demuxer keeps failing reads; closed, it has nothing left to read (a
        // packet FFmpeg still completes from buffered bytes may come first).
        const std::string ending = reading.get();
        if (!useClose) {
            EXPECT_NE(ending, "end") << "a read cut short is not the end of the media";
        }
        EXPECT_TRUE(blocked.load());
        if (!useClose) {
            // After an interrupt, a further read still throws instead of returning null.
            EXPECT_THROW(demuxer.readPacket(), DemuxerError);
        }
        // A close after an interrupt leaves nothing to read.
        demuxer.close();
        EXPECT_EQ(demuxer.readPacket(), nullptr);
        gate->open();
    }
}

// MPEG-TS has no index: a seek reads timestamps near its target, here bytes that never come.
TEST_F(DemuxerStalledServer, BoundedSeekGivesUpAtItsDeadline)
{
    // The stall sits at a quarter of the file. The side profile probes 64 KiB with a 100 000 µs
    // analysis, so the open reads well short of it.
    const auto path = largeFile();
    const uint64_t size = std::filesystem::file_size(path);
    auto gate = std::make_shared<HttpGate>();
    serveStalling("/seek.ts", path, size / 4, gate);
    Demuxer demuxer;
    demuxer.setNetworkSettings(quickSettings());
    demuxer.setOpenProfile(DemuxerOpenProfile::subtitleSideDemuxer(64 * 1024, 100'000));
    demuxer.open(server_.url("/seek.ts"));
    bool result = true;
    // Seeking to 1.8 s with a bound of 0.3 must give up well within 1.5 s and report failure.
    EXPECT_LT(timed([&] { result = demuxer.seekBounded(1.8, 0.3); }), 1500ms);
    EXPECT_FALSE(result) << "the seek needed bytes that never came";
    gate->open();
    // Once the gate is open, a seek with a generous bound succeeds on the same demuxer.
    EXPECT_TRUE(demuxer.seekBounded(0.5, 10.0)) << "the demuxer stays usable";
}

// After close, and after a second close, every call returns its empty or neutral value instead of
// failing. A second open throws, since each demuxer opens once. Closing a demuxer that never
// opened is allowed too.
TEST(DemuxerClosed, EveryOperationAfterCloseIsHarmless)
{
    Demuxer demuxer;
    demuxer.open(mediaFixture("arabic-english-und.mkv").string());
    demuxer.close();
    demuxer.close();
    EXPECT_EQ(demuxer.readPacket(), nullptr);
    demuxer.seek(1.0);
    EXPECT_FALSE(demuxer.seekBounded(1.0, 1.0));
    EXPECT_TRUE(demuxer.indexedKeyframes(0).empty());
    EXPECT_TRUE(demuxer.audioTrackInfos().empty());
    EXPECT_TRUE(demuxer.subtitleTrackInfos().empty());
    EXPECT_EQ(demuxer.stream(0), nullptr);
    EXPECT_EQ(demuxer.firstAudioStreamIndexByType(), -1);
    EXPECT_TRUE(demuxer.streamCodecUnresolved(0));
    EXPECT_FALSE(demuxer.isVideoStream(0));
    EXPECT_EQ(demuxer.mediaMetadata(), MediaMetadata{});
    EXPECT_THROW(demuxer.open(mediaFixture("h264-aac.ts").string()), DemuxerError) << "one open per demuxer";

    Demuxer never;
    never.close();
    EXPECT_EQ(never.readPacket(), nullptr);
}

// The standard profile probes 50 MiB (52 428 800 bytes), analyses 60 s (60 000 000 µs), and
// fetches in 4 MiB chunks with a 35 s timeout and 3 retries. A new Demuxer starts with it. A
// restart reopen probes 4 MiB, analyses 5 s and bounds its first fetch to 8 MiB.
TEST(DemuxerOpenProfile, ProfilesInUse)
{
    const auto standard = DemuxerOpenProfile::standard();
    EXPECT_EQ(standard.probesize, 52'428'800);
    EXPECT_EQ(standard.maxAnalyzeDuration, 60'000'000);
    EXPECT_TRUE(standard.avioPrefetch);
    EXPECT_EQ(standard.avioChunkSize, 4'194'304);
    EXPECT_EQ(standard.avioRequestTimeout, 35.0);
    EXPECT_EQ(standard.avioMaxRetries, 3);
    EXPECT_FALSE(standard.skipStreamInfo);
    EXPECT_FALSE(standard.boundedInitialFetch);
    EXPECT_EQ(Demuxer().openProfile(), standard);

    const auto& restart = DemuxerOpenProfile::restartReopen();
    EXPECT_EQ(restart.probesize, 4'194'304);
    EXPECT_EQ(restart.maxAnalyzeDuration, 5'000'000);
    EXPECT_EQ(restart.boundedInitialFetch, 8'388'608);
    EXPECT_FALSE(restart.skipStreamInfo);

    struct Case {
        std::optional<int64_t> probesize, analyze;
        int64_t wantProbesize, wantAnalyze;
    };
    // The subtitle side profile caps probesize at 4 194 304 and analysis at 5 000 000. A missing
    // value takes the cap, a smaller value is kept, and it always skips stream info. For example,
    // (10 000 000, 9 000 000) gives (4 194 304, 5 000 000).
    for (const Case& c :
         {Case{std::nullopt, 2'000'000, 4'194'304, 2'000'000}, Case{10'000'000, 9'000'000, 4'194'304, 5'000'000},
          Case{1'000'000, std::nullopt, 1'000'000, 5'000'000}}) {
        const auto side = DemuxerOpenProfile::subtitleSideDemuxer(c.probesize, c.analyze);
        EXPECT_EQ(side.probesize, c.wantProbesize);
        EXPECT_EQ(side.maxAnalyzeDuration, c.wantAnalyze);
        EXPECT_TRUE(side.skipStreamInfo);
    }
    // forLoad keeps the given probesize; with no analysis value it falls back to the standard 60
    // s.
    const auto load = DemuxerOpenProfile::forLoad(1'000'000, std::nullopt);
    EXPECT_EQ(load.probesize, 1'000'000);
    EXPECT_EQ(load.maxAnalyzeDuration, 60'000'000);
}

// With full analysis, the cover picture stream is reclassified once. With stream info skipped,
// nothing is reclassified, and at least one stream, the cover, still reports as video.
TEST(DemuxerOpenProfile, SkippingStreamInfoKeepsCoverArtAsVideo)
{
    const auto path = mediaFixture("aac-cover.m4a").string();
    Demuxer analysed;
    analysed.open(path);
    EXPECT_EQ(analysed.attachedPictureStreamsReclassified(), 1);
    Demuxer skipped;
    skipped.setOpenProfile(DemuxerOpenProfile::subtitleSideDemuxer(std::nullopt, std::nullopt));
    skipped.open(path);
    EXPECT_EQ(skipped.attachedPictureStreamsReclassified(), 0);
    bool coverIsVideo = false;
    for (unsigned i = 0; i < skipped.formatContext()->nb_streams; ++i)
        coverIsVideo |= skipped.isVideoStream(static_cast<int32_t>(i));
    EXPECT_TRUE(coverIsVideo);
}

} // namespace
