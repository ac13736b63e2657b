// Both adapters playing real media, headless: the system player over loopback HLS, the own
// engine over a local file and a loopback-served one, and a subtitle track inside a local file.
#include "app/Player/BrisenPlayerEngine.h"
#include "app/Player/SystemPlayerEngine.h"
#include "tests/app/Player/MainThreadWatch.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ExpectedWarnings.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestHttpServer.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

using namespace vezl;
using namespace vezl::test;
using namespace std::chrono_literals;

namespace {

// Serves every file beside the fixture's index at the server root, with a type chosen by
// extension: .m3u8 as a playlist, .ts as a transport stream, anything else as MP4. It returns the
// index's URL. For "hls-ts" the index is index.m3u8, so the result is server.url("/index.m3u8").
std::string serveHls(TestHttpServer& server, const std::string& fixture)
{
    const auto index = mediaFixture(fixture);
    // The parent directory supplies the playlists and segments that the index refers to.
    for (const auto& entry : std::filesystem::directory_iterator(index.parent_path())) {
        const auto ext = entry.path().extension().string();
        const std::string type = ext == ".m3u8" ? "application/vnd.apple.mpegurl"
            : ext == ".ts"                      ? "video/mp2t"
                                                : "video/mp4";
        // Each file is served under its bare file name at the root, so the index reaches its
        // siblings only through relative names.
        server.serve("/" + entry.path().filename().string(), HttpAnswer::fromFile(entry.path(), type));
    }
    return server.url("/" + index.filename().string());
}

// What an adapter reported.
struct Reports {
    // Every snapshot's status in arrival order, repeats kept.
    std::vector<PlaybackStatus> statuses;
    double lastPosition = 0;
    double lastDuration = 0;
    QStringList errors;
    int ends = 0;

    // Overwrites whatever callbacks the engine had. The lambdas capture `this`, so assigning a
    // fresh Reports into the same object keeps them writing into it.
    void attach(PlaybackEngine& engine)
    {
        engine.onSnapshot = [this](const PlaybackSnapshot& s) { statuses.push_back(s.status); };
        engine.onProgress = [this](double p, double d) {
            lastPosition = p;
            lastDuration = d;
        };
        engine.onError = [this](const QString& e) { errors << e; };
        engine.onEnded = [this] { ++ends; };
    }
    // True once any snapshot so far was playing, even if later ones were not.
    bool sawPlaying() const
    {
        return std::find(statuses.begin(), statuses.end(), PlaybackStatus::playing) != statuses.end();
    }
};

} // namespace

// A local MP4 whose audio matches the default language order has its audio picked while the
// pipeline still reports its streams; the pick must hold neither the main thread nor the
// pipeline. Whether the two meet depends on the moment the main thread reads the streams, so
// each file plays three times.
TEST(PlayerAdaptersMedia, SystemPlayerPlaysLocalMp4sWithAndWithoutAMatchingAudioLanguage)
{
    struct Case {
        const char* fixture;
        bool arabic; // the one audio track's tag
    } cases[] = {
        {"h264-aac-ara-10s.mp4", true}, {"h264-aac-10s.mp4", false},    {"h264-aac-ara-10s.mp4", true},
        {"h264-aac-10s.mp4", false},    {"h264-aac-ara-10s.mp4", true}, {"h264-aac-10s.mp4", false},
    };
    // The two fixtures alternate, three runs each, so a pick that stalls depending on timing has
    // several chances to show.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        // A new watch for each case; the process exits if the main loop goes 8 s without turning.
        const MainThreadWatch watch(8s, "the system player");
        ExpectedWarnings noSoundServer({QStringLiteral("PulseAudioService")});
        SystemPlayerEngine engine; // as the program makes it: the audio to the default output
        Reports reports;
        reports.attach(engine);
        PlaybackEngine::LoadRequest request;
        request.url = QUrl::fromLocalFile(QString::fromStdString(mediaFixture(c.fixture).string()));
        engine.load(request);
        // Position past 1.5 s shows that playback is moving. On failure, the errors so far are
        // printed joined by '|'.
        ASSERT_TRUE(waitUntil([&] { return reports.sawPlaying() && reports.lastPosition > 1.5; }, 30s))
            << reports.errors.join(u'|').toStdString();
        EXPECT_NEAR(reports.lastDuration, 10.0, 0.5);
        // The picture goes on too: the sound alone would move the position.
        const auto frames = engine.surface().framesPresented();
        EXPECT_TRUE(waitUntil([&] { return engine.surface().framesPresented() > frames + 10; }, 5s));
        // Each fixture has exactly one audio track, so exactly one option is expected.
        ASSERT_EQ(engine.audioOptions().size(), 1u);
        // The language comes with the stream's tags, which may follow the first frames.
        EXPECT_TRUE(waitUntil(
            [&] { return (engine.audioOptions()[0].languageCode.value_or(QString()) == u"ar") == c.arabic; }, 5s));
        // The single track must be the selected one, whether or not its language matched.
        EXPECT_TRUE(engine.audioOptions()[0].isSelected);
        EXPECT_TRUE(reports.errors.isEmpty());
        // Torn down inside the loop, before the next case builds its own engine and watch.
        engine.teardown();
    }
}

TEST(PlayerAdaptersMedia, SystemPlayerPlaysLoopbackHlsWithItsHeaders)
{
    TestHttpServer server;
    const std::string url = serveHls(server, "hls-ts");
    SystemPlayerEngine::Environment environment;
    // The audio goes to the null output instead of the default one.
    environment.audioOutput = plat::SystemPlayer::AudioOutput::null;
    SystemPlayerEngine engine(std::move(environment));
    Reports reports;
    reports.attach(engine);
    PlaybackEngine::LoadRequest request;
    request.url = QUrl(QString::fromStdString(url));
    // The user agent and referer are set here and checked on the server side below.
    request.httpUserAgent = QStringLiteral("VezlTest/1");
    request.httpReferer = QStringLiteral("https://referer.example/");
    engine.load(request);
    ASSERT_TRUE(waitUntil([&] { return reports.sawPlaying() && reports.lastPosition > 0.5; }, 30s))
        << reports.errors.join(u'|').toStdString();
    EXPECT_NEAR(reports.lastDuration, 6.0, 0.5);
    // Only the first request for the master playlist is checked for the two headers.
    const auto master = server.requests("/index.m3u8");
    ASSERT_FALSE(master.empty());
    EXPECT_EQ(master.front().header("User-Agent"), "VezlTest/1");
    EXPECT_EQ(master.front().header("Referer"), "https://referer.example/");
    EXPECT_TRUE(reports.errors.isEmpty());

    engine.teardown();
    // After teardown no further snapshot may arrive. Any status that comes during the 600 ms spin
    // makes the count differ.
    const auto after = reports.statuses.size();
    spinFor(600ms);
    EXPECT_EQ(reports.statuses.size(), after);
}

TEST(PlayerAdaptersMedia, SystemPlayerReportsAMissingStreamOnce)
{
    TestHttpServer server;
    // The playlist answers 404, so loading can only fail.
    server.serve("/missing.m3u8", HttpAnswer::status(404, "not here"));
    SystemPlayerEngine::Environment environment;
    environment.audioOutput = plat::SystemPlayer::AudioOutput::null;
    SystemPlayerEngine engine(std::move(environment));
    Reports reports;
    reports.attach(engine);
    PlaybackEngine::LoadRequest request;
    request.url = QUrl(QString::fromStdString(server.url("/missing.m3u8")));
    engine.load(request);
    ASSERT_TRUE(waitUntil([&] { return !reports.errors.isEmpty(); }, 30s));
    // Spinning after the first error gives a repeated report time to arrive. Exactly one error is
    // allowed, and the last status must be error.
    spinFor(600ms);
    EXPECT_EQ(reports.errors.size(), 1);
    EXPECT_EQ(reports.statuses.back(), PlaybackStatus::error);
    engine.teardown();
}

TEST(PlayerAdaptersMedia, OwnEnginePlaysALocalHevcMatroskaAndALoopbackServedFile)
{
    // Qt looks for a sound server the headless machine does not run.
    ExpectedWarnings noSoundServer({QStringLiteral("PulseAudioService")});
    // create can fail and return null, so the assert guards every use below.
    auto engine = BrisenPlayerEngine::create();
    ASSERT_TRUE(engine);
    Reports reports;
    reports.attach(*engine);
    PlaybackEngine::LoadRequest request;
    request.url = QUrl::fromLocalFile(QString::fromStdString(mediaFixture("hevc10-eac3.mkv").string()));
    engine->load(request);
    ASSERT_TRUE(waitUntil([&] { return reports.sawPlaying() && reports.lastPosition > 0.3; }, 30s))
        << reports.errors.join(u'|').toStdString();
    EXPECT_NEAR(reports.lastDuration, 6.0, 0.5);
    // The own engine names its playback backend once playing.
    EXPECT_TRUE(engine->playbackBackendLabel().has_value());
    EXPECT_FALSE(engine->audioOptions().empty());

    // A second load supersedes nothing visible: no error for the load it replaced.
    TestHttpServer server;
    server.serve("/clip.mkv", HttpAnswer::fromFile(mediaFixture("h264-aac.mkv"), "video/x-matroska"));
    // Reset in place, so the callbacks attached above keep writing here without a second attach.
    reports = Reports{};
    request.url = QUrl(QString::fromStdString(server.url("/clip.mkv")));
    engine->load(request);
    ASSERT_TRUE(waitUntil([&] { return reports.sawPlaying() && reports.lastPosition > 0.3; }, 30s))
        << reports.errors.join(u'|').toStdString();
    EXPECT_TRUE(reports.errors.isEmpty());
    engine->teardown();
    // Gives the superseded load and the teardown time to report a late error.
    spinFor(300ms);
    EXPECT_TRUE(reports.errors.isEmpty()) << reports.errors.join(u'|').toStdString();
}

TEST(PlayerAdaptersMedia, OwnEngineDropsTheCancellationOfASupersededLoad)
{
    // Qt looks for a sound server the headless machine does not run.
    ExpectedWarnings noSoundServer({QStringLiteral("PulseAudioService")});
    TestHttpServer server;
    // The gate holds the slow file's answer before its headers until open() is called.
    auto gate = std::make_shared<HttpGate>();
    server.serve("/slow.mkv",
                 HttpAnswer::fromFile(mediaFixture("h264-aac.mkv"), "video/x-matroska").stallBeforeHead(gate));
    server.serve("/clip.mkv", HttpAnswer::fromFile(mediaFixture("h264-aac.mkv"), "video/x-matroska"));
    auto engine = BrisenPlayerEngine::create();
    ASSERT_TRUE(engine);
    Reports reports;
    reports.attach(*engine);
    PlaybackEngine::LoadRequest request;
    request.url = QUrl(QString::fromStdString(server.url("/slow.mkv")));
    engine->load(request);
    // Waits until the slow request has reached the server, so the first load is truly in flight
    // when the second replaces it.
    ASSERT_TRUE(server.waitForRequests("/slow.mkv", 1));
    request.url = QUrl(QString::fromStdString(server.url("/clip.mkv")));
    engine->load(request);
    // Opened only after the second load, so the first load's outcome comes after it was
    // superseded. It must surface no error.
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return reports.sawPlaying(); }, 30s)) << reports.errors.join(u'|').toStdString();
    spinFor(300ms);
    EXPECT_TRUE(reports.errors.isEmpty()) << reports.errors.join(u'|').toStdString();
    engine->teardown();
}

TEST(PlayerAdaptersMedia, OwnEngineShowsAndClearsAnEmbeddedSubtitleTrackOfTheFile)
{
    ExpectedWarnings noSoundServer({QStringLiteral("PulseAudioService")});
    auto engine = BrisenPlayerEngine::create();
    ASSERT_TRUE(engine);
    Reports reports;
    reports.attach(*engine);
    PlaybackEngine::LoadRequest request;
    request.url = QUrl::fromLocalFile(QString::fromStdString(mediaFixture("arabic-english-subs-12s.mkv").string()));
    engine->load(request);
    // Waits both for playback and for both subtitle tracks of the file to be listed.
    ASSERT_TRUE(waitUntil([&] { return reports.sawPlaying() && engine->embeddedSubtitleOptions().size() == 2; }, 30s))
        << reports.errors.join(u'|').toStdString();
    std::optional<EmbeddedSubtitleOption> arabic;
    for (const auto& option : engine->embeddedSubtitleOptions())
        if (option.languageCode && option.languageCode->startsWith(u"ar")) arabic = option;
    ASSERT_TRUE(arabic);
    // The track must be text, not bitmap, for embeddedTextCues to carry its lines.
    EXPECT_FALSE(arabic->isBitmap);

    engine->selectEmbeddedSubtitle(arabic->id);
    // At least two cues are needed because the checks below read cues[0] and cues[1].
    ASSERT_TRUE(waitUntil(
        [&] { return engine->activeEmbeddedSubtitleId() == arabic->id && engine->embeddedTextCues().size() >= 2; },
        20s));
    // The file's own lines at the file's own times, whatever the playhead (the muxer starts the
    // file a frame of audio priming late, which moves every time alike).
    const auto cues = engine->embeddedTextCues();
    EXPECT_TRUE(cues[0].text.contains(QStringLiteral("سطر 0"))) << cues[0].text.toStdString();
    // The start may drift by up to 30 ms, but length and spacing are exact. For example, a first
    // cue at 523 ms ends at 1523 ms, and the second starts at 2523 ms.
    EXPECT_NEAR(cues[0].startMs, 500, 30);
    EXPECT_EQ(cues[0].endMs - cues[0].startMs, 1000);
    EXPECT_TRUE(cues[1].text.contains(QStringLiteral("سطر 1"))) << cues[1].text.toStdString();
    EXPECT_EQ(cues[1].startMs - cues[0].startMs, 2000);

    engine->clearEmbeddedSubtitle();
    // The cues are gone at once on clearing, while the active id is awaited below.
    EXPECT_TRUE(engine->embeddedTextCues().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !engine->activeEmbeddedSubtitleId(); }, 5s));
    spinFor(300ms);
    // Still empty after 300 ms, so no cue of the cleared track comes in late.
    EXPECT_TRUE(engine->embeddedTextCues().isEmpty());
    EXPECT_TRUE(reports.errors.isEmpty()) << reports.errors.join(u'|').toStdString();
    engine->teardown();
}
