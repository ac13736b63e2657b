// The load road end to end: real sources, the real remux session and GStreamer's player.
#include "tests/engine/Facade/EngineAccess.h"
#include "tests/engine/Facade/FacadeRig.h"

#include "engine/Demuxer/DemuxerError.h"
#include "engine/Demuxer/SourceProber.h"
#include "engine/Diagnostics/PacketBalanceTracker.h"
#include "engine/IO/DataIOReader.h"
#include "engine/IO/FileIOReader.h"
#include "engine/Native/SystemPlayerHost.h"
#include "engine/Video/Session/HLSRemuxSession.h"
#include "platform/Dispatch/CancelToken.h"
#include "platform/Media/SystemPlayer.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using brisen::PlaybackPhase;
using brisen::PlaybackState;
using namespace vezl::test;
using namespace std::chrono_literals;

namespace {

std::string fileURL(const std::filesystem::path& p)
{
    return QUrl::fromLocalFile(QString::fromStdString(p.string())).toString().toStdString();
}

// The index of the first event equal to `what` at or after `from`; -1 when none.
int indexOf(const std::vector<std::string>& events, const std::string& what, int from = 0)
{
    for (size_t i = static_cast<size_t>(from); i < events.size(); ++i)
        if (events[i] == what) return static_cast<int>(i);
    return -1;
}

// A file read through a custom source that hands out its first `limit` bytes and then holds
// every read until the engine closes the source.
class HeldBackFileReader final : public brisen::IOReader {
public:
    HeldBackFileReader(const std::filesystem::path& path, int64_t limit)
        : m_inner(brisen::FileIOReader::open(path.string()))
        , m_limit(limit)
    {
    }
    int32_t read(uint8_t* buffer, int32_t size) override
    {
        std::unique_lock lock(m_mutex);
        // Reads past the end (format probes look there) end at once, as they would.
        const auto released = [&] { return m_closed || m_position < m_limit || m_position >= m_inner->size(); };
        m_holding = !released();
        m_cond.wait(lock, released);
        m_holding = false;
        if (m_closed) return -1;
        const int64_t allowed = m_position < m_limit ? m_limit - m_position : size;
        const int32_t n = m_inner->read(buffer, static_cast<int32_t>(std::min<int64_t>(size, allowed)));
        if (n > 0) m_position += n;
        return n;
    }
    int64_t seek(int64_t offset, int32_t whence) override
    {
        std::lock_guard lock(m_mutex);
        const int64_t at = m_inner->seek(offset, whence);
        if (at >= 0 && whence != kSeekSize) m_position = at;
        return at;
    }
    void close() override
    {
        cancel();
        std::lock_guard lock(m_mutex);
        m_inner->close();
    }
    void cancel() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_cond.notify_all();
    }

    // Whether a read waits at the limit now.
    bool holding()
    {
        std::lock_guard lock(m_mutex);
        return m_holding;
    }

private:
    std::shared_ptr<brisen::FileIOReader> m_inner;
    const int64_t m_limit;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    int64_t m_position = 0;
    bool m_holding = false;
    bool m_closed = false;
};

} // namespace

TEST(BrisenEngineLoad, EverySourceKindReachesThePlayingPhaseWithFrames)
{
    TestHttpServer server;
    server.serve("/movie.mp4", HttpAnswer::fromFile(mediaFixture("h264-aac-faststart.mp4"), "video/mp4"));
    const auto hls = mediaFixture("hls-fmp4");
    for (const auto& entry : std::filesystem::directory_iterator(hls.parent_path()))
        server.serve("/hls/" + entry.path().filename().string(), HttpAnswer::fromFile(entry.path()));

    struct Case {
        std::string name;
        std::string url;
        bool remoteHLS;
    };
    const Case cases[] = {
        {"local HEVC MKV", fileURL(mediaFixture("hevc10-eac3.mkv")), false},
        {"H.264 MP4 over HTTP", server.url("/movie.mp4"), false},
        {"Blu-ray image", fileURL(h264BluRayImage()), false},
        {"remote HLS", server.url("/hls/index.m3u8"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FacadeRig rig(FacadeRig::Player::gstreamer);
        brisen::LoadOptions options;
        options.nativeRemoteHLS = c.remoteHLS;
        auto outcome = rig.load(c.url, options);
        ASSERT_TRUE(FacadeRig::finish(outcome));
        ASSERT_FALSE(outcome->error) << describeError(outcome->error);
        EXPECT_EQ(rig.engine->playbackBackend().value(), brisen::PlaybackBackend::native);
        EXPECT_TRUE(rig.playsFrames()) << rig.engine->state().value().toString();
        EXPECT_GT(rig.engine->duration().value(), 1.0);
        if (c.remoteHLS) {
            EXPECT_FALSE(outcome->value->has_value()); // the hand-off probes nothing
        } else {
            // The decoder named is the element GStreamer plays the video with.
            ASSERT_TRUE(waitUntil([&] { return rig.engine->activeVideoDecoder().value().has_value(); }, 10s));
            plat::SystemPlayer* player = rig.engine->currentSystemPlayer().value();
            ASSERT_TRUE(player && player->videoDecoder());
            const auto& decoder = *player->videoDecoder();
            EXPECT_EQ(rig.engine->activeVideoDecoder().value(),
                      brisen::SourceProber::nativeVideoDecoderLabel((*outcome->value)->videoCodecID, decoder.element,
                                                                    decoder.hardware));
            EXPECT_EQ(rig.engine->activeVideoDecoder().value()->find("VAAPI"), std::string::npos);
            ASSERT_TRUE(outcome->value->has_value());
            EXPECT_FALSE(rig.engine->audioTracks().value().empty());
        }
        if (c.name == "Blu-ray image") {
            EXPECT_EQ(rig.engine->discTitles().value().size(), 1u);
            EXPECT_TRUE(rig.engine->selectedDiscTitle().value().has_value());
        }
        rig.engine->stop();
    }
}

TEST(BrisenEngineLoad, OneLoadPlayAndStopPublishInOrderAndLeaveNothingBehind)
{
    FacadeRig rig(FacadeRig::Player::gstreamer);
    const auto url = fileURL(mediaFixture("hevc10-eac3.mkv"));
    // A first session warms up what lives for the process (GStreamer's registry and pools).
    auto warmUp = rig.load(url);
    ASSERT_TRUE(FacadeRig::finish(warmUp));
    ASSERT_TRUE(rig.playsFrames(3));
    rig.engine->stop();
    ASSERT_TRUE(waitUntil([&] { return entriesBelow(rig.segmentRoot.path().toStdString()) == 0; }, 10s));
    spinFor(500ms);
    const auto threadsIdleNames = threadNames();

    rig.record();
    rig.events.clear();
    auto outcome = rig.load(url);
    ASSERT_TRUE(FacadeRig::finish(outcome));
    ASSERT_FALSE(outcome->error) << describeError(outcome->error);
    ASSERT_TRUE(rig.playsFrames());
    auto* host = rig.engine->nativeHostForTesting();
    ASSERT_NE(host, nullptr);
    const QUrl serving(QString::fromStdString(host->playerItem()->url()));
    ASSERT_EQ(serving.host(), "127.0.0.1");
    EXPECT_GT(entriesBelow(rig.segmentRoot.path().toStdString()), 0);

    const int stopAt = static_cast<int>(rig.events.size());
    rig.engine->stop();
    const auto& ev = rig.events;
    // The load: loading first, then the tracks, the player, the backend, and playing once it runs;
    // the decoder once the player has picked it, which may come after playing.
    const int loading = indexOf(ev, "state=loading");
    const int loadingPhase = indexOf(ev, "phase=loading", loading);
    const int tracks = indexOf(ev, "audioTracks=1", loadingPhase);
    const int player = indexOf(ev, "player=set", tracks);
    const int backend = indexOf(ev, "backend=native", player);
    const int decoder = indexOf(ev, "videoDecoder=set", backend);
    const int playing = indexOf(ev, "state=playing", backend);
    const int playingPhase = indexOf(ev, "phase=playing", playing);
    const int duration = indexOf(ev, "duration=positive", loading);
    for (int i : {loading, loadingPhase, tracks, player, backend, decoder, playing, playingPhase, duration})
        EXPECT_GE(i, 0);
    EXPECT_LT(playingPhase, stopAt);
    for (const auto& event : ev) EXPECT_EQ(event.rfind("state=error", 0), std::string::npos) << event;
    // The stop: the player and backend go first, the idle state after them.
    const int noPlayer = indexOf(ev, "player=none", stopAt);
    const int noBackend = indexOf(ev, "backend=none", noPlayer);
    const int idle = indexOf(ev, "state=idle", noBackend);
    const int idlePhase = indexOf(ev, "phase=idle", idle);
    const int noTracks = indexOf(ev, "audioTracks=0", idlePhase);
    for (int i : {noPlayer, noBackend, idle, idlePhase, noTracks}) EXPECT_GE(i, 0);

    // Nothing left: the segment folder, the loopback port, the session's threads, descriptors
    // and packets.
    EXPECT_TRUE(waitUntil([&] { return entriesBelow(rig.segmentRoot.path().toStdString()) == 0; }, 10s));
    QTcpSocket probe;
    probe.connectToHost("127.0.0.1", static_cast<quint16>(serving.port()));
    EXPECT_FALSE(probe.waitForConnected(1000));
    // GStreamer's HTTP client keeps a session thread and its closed connections past the
    // player's end, and GLib starts threads of its own: those are the player stack's. Every
    // thread the engine starts is named "brisen...", "sess..." or "hls...", and the session's must be
    // gone.
    auto ours = [](const std::vector<std::string>& names) {
        std::vector<std::string> out;
        for (const auto& n : names)
            if (n.rfind("brisen", 0) == 0 || n.rfind("hls", 0) == 0 || n.rfind("sess", 0) == 0) out.push_back(n);
        return out;
    };
    EXPECT_TRUE(waitUntil([&] { return ours(threadNames()) == ours(threadsIdleNames); }, 10s)) << [&] {
        std::string extra;
        for (const auto& a : ours(threadNames())) extra += a + " ";
        return extra;
    }();
    // No descriptor is left on the session's side of the loopback port, nor any file.
    char port[8];
    std::snprintf(port, sizeof port, ":%04X ", serving.port());
    auto serverSide = [&] {
        int n = 0;
        for (const auto& target : openDescriptorTargets()) {
            const auto local = target.find("0100007F:");
            if (target.rfind("socket:", 0) == 0 && local != std::string::npos && target.find(port) == local + 8) ++n;
            if (target.rfind(rig.segmentRoot.path().toStdString(), 0) == 0) ++n;
        }
        return n;
    };
    EXPECT_TRUE(waitUntil([&] { return serverSide() == 0; }, 10s));
    EXPECT_TRUE(waitUntil([] { return brisen::PacketBalanceTracker::outstanding() == 0; }, 10s))
        << brisen::PacketBalanceTracker::outstanding();
}

TEST(BrisenEngineLoad, ANewerLoadSupersedesAnOpenBlockedOnAStalledServerWhileTheMainThreadServes)
{
    EngineLogCapture logs;
    TestHttpServer server;
    auto gate = std::make_shared<HttpGate>();
    server.serve("/stalled.mp4",
                 HttpAnswer::fromFile(mediaFixture("h264-aac-faststart.mp4"), "video/mp4").stallBeforeHead(gate));
    FacadeRig rig(FacadeRig::Player::gstreamer);
    rig.record();
    auto first = rig.load(server.url("/stalled.mp4"));
    ASSERT_TRUE(server.waitForRequests("/stalled.mp4", 1));

    // The open blocks on its worker (until the gate opens, which it never does here); the main
    // thread keeps turning its event loop meanwhile. On a loaded machine a 5 ms timer fires far
    // less often than 80 times in 400 ms, but it fires.
    int ticks = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++ticks; });
    heartbeat.start(5);
    spinFor(400ms);
    heartbeat.stop();
    EXPECT_EQ(server.requests("/stalled.mp4").size(), 1u);
    EXPECT_GE(ticks, 5);
    EXPECT_FALSE(first->done);
    EXPECT_EQ(rig.engine->state().value(), PlaybackState::loading());

    const auto generation = rig.engine->loadGeneration();
    auto second = rig.load(fileURL(mediaFixture("hevc10-eac3.mkv")));
    const size_t secondStarted = rig.events.size();
    ASSERT_TRUE(FacadeRig::finish(first, 10s)); // the newer load's stop cut the blocked open short
    EXPECT_TRUE(first->threw<plat::CancellationError>());
    ASSERT_TRUE(FacadeRig::finish(second));
    ASSERT_FALSE(second->error) << describeError(second->error);
    EXPECT_TRUE(rig.playsFrames());
    EXPECT_TRUE(logs.has("[BrisenEngine] load superseded (gen " + std::to_string(generation) + " -> " +
                         std::to_string(rig.engine->loadGeneration()) + "); unwinding"));
    // Nothing after the newer load began says anything but the newer load's story.
    for (size_t i = secondStarted; i < rig.events.size(); ++i)
        EXPECT_EQ(rig.events[i].rfind("state=error", 0), std::string::npos) << rig.events[i];
    gate->open();
}

TEST(BrisenEngineLoad, OnlyHttpHttpsAndLocalFilesOpen)
{
    TestHttpServer server;
    server.serve("/movie.mp4", HttpAnswer::fromFile(mediaFixture("h264-aac-faststart.mp4"), "video/mp4"));
    const std::string upper = "HTTP://127.0.0.1:" + std::to_string(server.port()) + "/movie.mp4";
    struct Case {
        std::string url;
        bool opens;
    };
    const Case cases[] = {
        {upper, true}, // schemes compare without case
        {"ftp://127.0.0.1/movie.mp4", false},
        {"concat:/etc/passwd|/etc/hosts", false},
        {"pipe:0", false},
        {"tcp://127.0.0.1:" + std::to_string(server.port()), false},
        {"relative/movie.mp4", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        FacadeRig rig(FacadeRig::Player::gstreamer);
        auto outcome = rig.load(c.url);
        ASSERT_TRUE(FacadeRig::finish(outcome));
        if (c.opens) {
            ASSERT_FALSE(outcome->error) << describeError(outcome->error);
            ASSERT_TRUE(outcome->value->has_value());
            EXPECT_EQ(rig.engine->state().value(), PlaybackState::playing());
        } else {
            const auto* error = outcome->errorAs<brisen::DemuxerError>();
            ASSERT_NE(error, nullptr) << describeError(outcome->error);
            const auto text = rig.engine->state().value().errorMessage();
            EXPECT_EQ(text.rfind("Failed to load: ", 0), 0u) << text;
            EXPECT_NE(text.find("only http, https and local files open"), std::string::npos) << text;
            EXPECT_EQ(rig.engine->playbackBackend().value(), brisen::PlaybackBackend::none);
        }
    }
}

TEST(BrisenEngineLoad, SourcesThatCannotBeOpenedEndInTheirOwnErrors)
{
    TestHttpServer server; // every path answers 404
    struct Case {
        std::string name;
        std::function<std::shared_ptr<Outcome<std::optional<brisen::SourceProbe>>>(FacadeRig&)> start;
        std::string text;
        int code;
    };
    const Case cases[] = {
        {"unreadable custom source",
         [](FacadeRig& rig) {
             auto reader = std::make_shared<brisen::DataIOReader>(std::vector<uint8_t>(4096, 0x5a));
             return rig.load(brisen::MediaSource::custom(reader));
         },
         "Failed to load: custom source probe failed", -1},
        {"live URL that does not answer",
         [&](FacadeRig& rig) {
             brisen::LoadOptions options;
             options.isLive = true;
             return rig.load(server.url("/live.ts"), options);
         },
         "Live source unavailable", -5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FacadeRig rig(FacadeRig::Player::gstreamer);
        auto outcome = c.start(rig);
        ASSERT_TRUE(FacadeRig::finish(outcome));
        const auto* error = outcome->errorAs<brisen::DemuxerError>();
        ASSERT_NE(error, nullptr) << describeError(outcome->error);
        EXPECT_EQ(error->code(), c.code);
        EXPECT_EQ(rig.engine->state().value(), PlaybackState::error(c.text));
        EXPECT_EQ(rig.engine->playbackPhase().value(), PlaybackPhase::error(c.text));
    }
    // The same missing URL loaded as on-demand goes on to the native backend, which reports
    // the failure as a failed load.
    FacadeRig rig(FacadeRig::Player::gstreamer);
    auto outcome = rig.load(server.url("/missing.mp4"));
    ASSERT_TRUE(FacadeRig::finish(outcome, 60s));
    ASSERT_TRUE(outcome->error);
    EXPECT_FALSE(outcome->threw<plat::CancellationError>());
    EXPECT_EQ(rig.engine->state().value().errorMessage().rfind("Failed to load: ", 0), 0u);
}

// A load whose backend cannot play the source fails with what is wrong and leaves no backend:
// play, seek, pause, rate and stop after it act on nothing. Before, play() started the own audio
// host's loop without a decoder, which crashed at the end of the source's packets.
TEST(BrisenEngineLoad, ALoadItsBackendRefusesSaysWhyAndLeavesNothingToPlay)
{
    TestHttpServer server;
    server.serveFolder("/hls/", mediaFixture("hls-ts").parent_path());
    server.serve("/hls/master.m3u8",
                 HttpAnswer::bytes("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\nindex.m3u8\n",
                                   "application/vnd.apple.mpegurl"));
    struct Case {
        std::string name;
        std::string url;
        bool audioOnly;
        std::string text;
    };
    const Case cases[] = {
        {"an HLS master playlist on the audio path", server.url("/hls/master.m3u8"), true,
         "Failed to load: Source is an HLS playlist, which the audio path cannot open"},
        {"a Matroska file holding only a subtitle track", fileURL(mediaFixture("subtitles-only.mkv")), false,
         "Failed to load: Source has no audio stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FacadeRig rig(FacadeRig::Player::fake);
        auto& e = *rig.engine;
        brisen::LoadOptions options;
        options.audioOnly = c.audioOnly;
        auto outcome = rig.load(c.url, options);
        ASSERT_TRUE(FacadeRig::finish(outcome));
        ASSERT_TRUE(outcome->error);
        EXPECT_FALSE(outcome->threw<plat::CancellationError>());
        const auto failed = PlaybackState::error(c.text);
        EXPECT_EQ(e.state().value(), failed);
        EXPECT_EQ(e.playbackBackend().value(), brisen::PlaybackBackend::none);

        e.play();
        auto seek = startCapture(e.seek(1.0));
        EXPECT_TRUE(waitUntil([&] { return seek->done; }));
        e.pause();
        e.setRate(1.5f);
        e.play();
        spinFor(500ms); // a loop, had one started, would have read the short source to its end
        EXPECT_EQ(e.state().value(), failed);
        e.stop();
        EXPECT_EQ(e.state().value(), PlaybackState::idle());
    }
}

TEST(BrisenEngineLoad, DestroyingAPlayingEngineStopsItsSession)
{
    FacadeRig rig(FacadeRig::Player::gstreamer);
    auto outcome = rig.load(fileURL(mediaFixture("hevc10-eac3.mkv")));
    ASSERT_TRUE(FacadeRig::finish(outcome));
    ASSERT_TRUE(rig.playsFrames(3));
    const QUrl serving(QString::fromStdString(rig.engine->nativeHostForTesting()->playerItem()->url()));
    rig.engine.reset();
    EXPECT_TRUE(waitUntil([&] { return entriesBelow(rig.segmentRoot.path().toStdString()) == 0; }, 10s));
    QTcpSocket probe;
    probe.connectToHost("127.0.0.1", static_cast<quint16>(serving.port()));
    EXPECT_FALSE(probe.waitForConnected(1000));
}

TEST(BrisenEngineLoad, ACancellationThatReachesTheLoadStillCurrentIsPublishedAsAnError)
{
    // Nothing in the engine cancels the newest load; a part below it that gives up with a
    // cancellation stands for one: here the factory of the native host.
    QTemporaryDir segments;
    plat::FakeScheduler scheduler;
    brisen::BrisenEngine::Environment env;
    env.scheduler = &scheduler;
    env.segmentRoot = std::filesystem::path(segments.path().toStdString());
    env.makeNativeHost = []() -> std::unique_ptr<brisen::SystemPlayerHost> { throw plat::CancellationError(); };
    brisen::BrisenEngine engine(std::move(env));
    std::vector<std::string> states;
    auto sub = engine.state().sink([&](const PlaybackState& s) { states.push_back(s.toString()); });
    auto outcome = startCapture(engine.load(fileURL(mediaFixture("h264-aac-10s.mp4"))));
    ASSERT_TRUE(FacadeRig::finish(outcome));
    EXPECT_TRUE(outcome->threw<plat::CancellationError>()) << describeError(outcome->error);
    EXPECT_EQ(engine.state().value(), PlaybackState::error("Failed to load: cancelled"));
    EXPECT_EQ(engine.playbackPhase().value(), PlaybackPhase::error("Failed to load: cancelled"));
    EXPECT_EQ(states.back(), PlaybackState::error("Failed to load: cancelled").toString());
    engine.stop();
    EXPECT_TRUE(waitUntil([&] { return entriesBelow(segments.path().toStdString()) == 0; }, 10s));
}

TEST(BrisenEngineLoad, DestroyingTheEngineEndsALoadStillWaitingForItsSourceBeforeTheDestructorReturns)
{
    // Each load below waits for a server that holds its answer back until the test ends. The
    // engine goes while it waits; nothing turns the event loop from then until the checks, as
    // at shutdown, where no later turn comes to resume what still waits.
    const auto media = mediaFixture("h264-aac-faststart.mp4");
    struct Case {
        std::string name;
        // Starts the load that is to be caught waiting and returns its outcome.
        std::function<std::shared_ptr<Outcome<Unit>>(FacadeRig&, TestHttpServer&, std::shared_ptr<HttpGate>)> start;
    };
    const auto unit = [](QCoro::Task<std::optional<brisen::SourceProbe>> load) -> QCoro::Task<> { co_await load; };
    const Case cases[] = {
        {"open",
         [&](FacadeRig& rig, TestHttpServer& server, std::shared_ptr<HttpGate> gate) {
             server.serve("/m.mp4", HttpAnswer::fromFile(media, "video/mp4").stallBeforeHead(gate));
             auto outcome = startCapture(unit(rig.engine->load(server.url("/m.mp4"))));
             EXPECT_TRUE(server.waitForRequests("/m.mp4", 1));
             return outcome;
         }},
        {"session start",
         [&](FacadeRig& rig, TestHttpServer&, std::shared_ptr<HttpGate>) {
             // The probe reads the head of the file; the session's first seek needs the index
             // Matroska keeps at the end. (An MP4 with its index at the head held the load
             // nowhere: the session started and the player took it while the held reads were
             // the producer's, so a busy machine saw the load already done.)
             const auto mkv = mediaFixture("h264-aac.mkv");
             auto reader = std::make_shared<HeldBackFileReader>(
                 mkv, static_cast<int64_t>(std::filesystem::file_size(mkv) * 3 / 4));
             EngineLogCapture logs;
             brisen::LoadOptions options;
             options.probesize = 32 * 1024;
             options.maxAnalyzeDuration = 500'000;
             auto outcome = startCapture(
                 unit(rig.engine->load(brisen::MediaSource::custom(reader, "matroska"), std::nullopt, options)));
             EXPECT_TRUE(waitUntil([&] {
                 return !logs.matching("[BrisenEngine] dispatch: ").empty() && reader->holding();
             }));
             EXPECT_TRUE(logs.matching("[HLSRemuxSession] cue prewarm").empty()); // held in the session's start
             return outcome;
         }},
        {"reload at the current position",
         [&](FacadeRig& rig, TestHttpServer& server, std::shared_ptr<HttpGate> gate) {
             server.serve("/m.mp4", HttpAnswer::fromFile(media, "video/mp4"));
             auto first = rig.load(server.url("/m.mp4"));
             EXPECT_TRUE(FacadeRig::finish(first));
             EXPECT_FALSE(first->error) << describeError(first->error);
             server.serve("/m.mp4", HttpAnswer::fromFile(media, "video/mp4").stallBeforeHead(gate));
             const auto before = server.requests("/m.mp4").size();
             auto outcome = startCapture(rig.engine->reloadAtCurrentPosition());
             EXPECT_TRUE(server.waitForRequests("/m.mp4", before + 1));
             return outcome;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer server;
        auto gate = std::make_shared<HttpGate>();
        FacadeRig rig(FacadeRig::Player::fake);
        auto outcome = c.start(rig, server, gate);
        ASSERT_FALSE(outcome->done) << describeError(outcome->error);
        const auto begin = std::chrono::steady_clock::now();
        rig.engine.reset();
        // The destructor interrupts what the load waits for instead of waiting out the server.
        EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
        EXPECT_TRUE(outcome->done);
        EXPECT_TRUE(outcome->threw<plat::CancellationError>()) << describeError(outcome->error);
        gate->open();
    }
}

TEST(BrisenEngineLoad, LateCallsOfASupersededSessionChangeNothingOfTheNextOne)
{
    EngineLogCapture logs;
    FacadeRig rig(FacadeRig::Player::fake);
    auto& e = *rig.engine;
    auto first = rig.load(fileURL(mediaFixture("h264-aac-10s.mp4")));
    ASSERT_TRUE(FacadeRig::finish(first));
    ASSERT_FALSE(first->error) << describeError(first->error);
    // Held here, so its calls can still come after the next load replaced it, as a session's
    // threads may make them.
    const auto old = e.nativeSessionHandleForTesting().lock();
    ASSERT_TRUE(old);
    auto second = rig.load(fileURL(mediaFixture("multi-audio-subs.mkv")));
    ASSERT_TRUE(FacadeRig::finish(second));
    ASSERT_FALSE(second->error) << describeError(second->error);
    ASSERT_EQ(e.state().value(), PlaybackState::playing());
    ASSERT_TRUE(waitUntil([&] { return !logs.matching("[BrisenEngine] VOD shift published").empty(); }));
    spinFor(100ms);

    struct Case {
        std::string name;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"timeline shift", [&] { old->onPlaylistShiftChanged(123.0); }},
        {"seek state", [&] { old->onSeekStateChanged(true, 50.0); }},
        {"network phase", [&] { old->onNetworkPhaseChanged(brisen::ReaderNetworkPhase::reconnecting); }},
        {"re-engage", [&] { old->onConsumerReengageNeeded(2.0); }},
        {"rebase", [&] { old->onPlaylistShiftRebased(7.0, 1.0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double shift = e.playlistShiftSeconds().value();
        const auto seams = brisen::BrisenEngineTestAccess::seamCount(e);
        const size_t seeks = rig.backend->seeks.size();
        const auto phase = e.playbackPhase().value();
        ASSERT_FALSE(e.isSeeking().value());
        c.call();
        spinFor(100ms);
        EXPECT_EQ(e.playlistShiftSeconds().value(), shift);
        EXPECT_FALSE(e.isSeeking().value());
        EXPECT_EQ(e.playbackPhase().value(), phase);
        EXPECT_EQ(rig.backend->seeks.size(), seeks);
        EXPECT_TRUE(logs.matching("[BrisenEngine] re-engaging").empty());
        EXPECT_EQ(brisen::BrisenEngineTestAccess::seamCount(e), seams);
    }
}

TEST(BrisenEngineLoad, TwentyNativeSessionsLeaveNoThreadOrDescriptorBehind)
{
    FacadeRig rig(FacadeRig::Player::gstreamer);
    auto& e = *rig.engine;
    const auto url = fileURL(mediaFixture("h264-aac-10s.mp4"));
    auto session = [&] {
        auto outcome = rig.load(url);
        if (!FacadeRig::finish(outcome) || outcome->error) return false;
        const bool played = rig.playsFrames(2);
        e.stop();
        return played;
    };
    // The first session warms up what lives for the process (GStreamer's registry and pools).
    ASSERT_TRUE(session());
    spinFor(500ms);
    const int threadsBefore = threadCount();
    const int descriptorsBefore = openDescriptorCount();
    const auto targetsBefore = openDescriptorTargets();
    constexpr int kSessions = 20;
    for (int i = 0; i < kSessions; ++i) ASSERT_TRUE(session()) << "session " << i;
    // What a session holds goes with it (a little later for what its threads let go); a leak
    // of one thread or one descriptor per session would show as 20.
    constexpr int kSlack = 3;
    const bool threadsBack = waitUntil([&] { return threadCount() <= threadsBefore + kSlack; }, 15s);
    const bool descriptorsBack =
        waitUntil([&] { return openDescriptorCount() <= descriptorsBefore + kSlack; }, 15s);
    EXPECT_TRUE(threadsBack) << threadCount() << " threads after, " << threadsBefore << " before";
    EXPECT_TRUE(descriptorsBack) << [&] {
        std::string text = std::to_string(openDescriptorCount()) + " descriptors after, " +
            std::to_string(descriptorsBefore) + " before; new:";
        auto after = openDescriptorTargets();
        for (const auto& t : targetsBefore) {
            const auto it = std::find(after.begin(), after.end(), t);
            if (it != after.end()) after.erase(it);
        }
        for (const auto& t : after) text += " " + t;
        return text;
    }();
}
