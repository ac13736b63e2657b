// The player model end to end with the real adapters, headless: a pasted local HEVC Matroska
// file plays on the own engine, a pasted loopback HLS address on the system player.
#include "app/Player/PlayerMessages.h"
#include "app/Player/SystemPlayerEngine.h"
#include "tests/app/Player/Session/PlayerModelRig.h"
#include "tests/support/ExpectedWarnings.h"
#include "tests/support/MediaFixtures.h"

#include "app/Player/BrisenPlayerEngine.h"

#include <algorithm>
#include <filesystem>
#include <functional>

using namespace vezl;
using namespace vezl::test;
using namespace std::chrono_literals;

namespace {

PlayerModel::Services realAdapters(PlayerRig& rig)
{
    auto services = rig.services();
    services.scheduler = nullptr; // real time
    services.makeOwnEngine = [] { return std::shared_ptr<PlaybackEngine>(BrisenPlayerEngine::create()); };
    services.makeSystemEngine = []() -> std::shared_ptr<PlaybackEngine> {
        SystemPlayerEngine::Environment environment;
        environment.audioOutput = plat::SystemPlayer::AudioOutput::null;
        return std::make_shared<SystemPlayerEngine>(std::move(environment));
    };
    return services;
}

} // namespace

TEST(PlayerModelMedia, APastedLocalHevcMatroskaPlaysOnTheOwnEngine)
{
    // Qt looks for a sound server the headless machine does not run.
    ExpectedWarnings noSoundServer({QStringLiteral("PulseAudioService")});
    PlayerRig rig;
    const auto file = QUrl::fromLocalFile(QString::fromStdString(mediaFixture("hevc10-eac3.mkv").string()));
    PlayerModel model(PlaybackTarget::direct(file), *rig.env, realAdapters(rig));
    model.start();
    ASSERT_EQ(model.sources().size(), 1u);
    EXPECT_EQ(model.sources()[0].mediaKind, StreamMediaKind::matroska);
    EXPECT_TRUE(model.engineIsBrisen());
    ASSERT_TRUE(waitUntil([&] { return model.status() == PlaybackStatus::playing && model.position() > 0.3; }, 30s))
        << model.errorText().value_or(QString()).toStdString();
    EXPECT_NEAR(model.duration(), 6.0, 0.5);
    EXPECT_FALSE(model.showLoader());
    model.teardown();
    spinFor(300ms);
    EXPECT_FALSE(model.errorText());
}

TEST(PlayerModelMedia, APastedHlsAddressPlaysOnTheSystemPlayer)
{
    PlayerRig rig;
    TestHttpServer server;
    const auto index = mediaFixture("hls-ts");
    for (const auto& entry : std::filesystem::directory_iterator(index.parent_path()))
        server.serve(
            "/" + entry.path().filename().string(),
            HttpAnswer::fromFile(entry.path(),
                                 entry.path().extension() == ".m3u8" ? "application/vnd.apple.mpegurl" : "video/mp2t"));
    const QUrl url(QString::fromStdString(server.url("/index.m3u8")));
    PlayerModel model(PlaybackTarget::direct(url), *rig.env, realAdapters(rig));
    model.start();
    EXPECT_FALSE(model.engineIsBrisen());
    ASSERT_TRUE(waitUntil([&] { return model.status() == PlaybackStatus::playing && model.position() > 0.5; }, 30s))
        << model.errorText().value_or(QString()).toStdString();
    EXPECT_TRUE(model.everPlayed());
    model.seekToFraction(0.5);
    ASSERT_TRUE(waitUntil([&] { return model.position() >= 2.5; }, 20s));
    model.teardown();
}

// A TV recording whose 33-bit timestamps wrap 13.7 s in, pasted: it plays on the own engine,
// its position runs from zero over the file's duration, and skips of 10 s and a seek to the
// middle land where asked (the system player starts such a recording's timeline at its first
// PCR and cannot seek past the wrap).
TEST(PlayerModelMedia, APastedRecordingPlaysOnTheOwnEngineFromZero)
{
    ExpectedWarnings noSoundServer({QStringLiteral("PulseAudioService")});
    PlayerRig rig;
    const auto file = QUrl::fromLocalFile(QString::fromStdString(mediaFixture("h264-aac-wrap-30s.ts").string()));
    PlayerModel model(PlaybackTarget::direct(file), *rig.env, realAdapters(rig));
    model.start();
    ASSERT_EQ(model.sources().size(), 1u);
    EXPECT_EQ(model.sources()[0].mediaKind, StreamMediaKind::mpegts);
    EXPECT_TRUE(model.engineIsBrisen());
    std::vector<double> positions;
    QObject::connect(&model, &PlayerModel::positionChanged, [&] { positions.push_back(model.position()); });
    ASSERT_TRUE(waitUntil([&] { return model.status() == PlaybackStatus::playing && model.position() > 0.3; }, 30s))
        << model.errorText().value_or(QString()).toStdString();
    EXPECT_GE(*std::min_element(positions.begin(), positions.end()), 0.0);
    EXPECT_LT(positions.front(), 1.5);
    EXPECT_NEAR(model.duration(), 30.0, 0.5);
    // Two skips of 10 s (the second past the wrap), then the middle.
    struct Step {
        std::function<void()> move;
        std::function<double()> target;
    };
    double from = 0;
    const Step steps[] = {
        {[&] { model.seekBy(10); }, [&] { return from + 10; }},
        {[&] { model.seekBy(10); }, [&] { return from + 10; }},
        {[&] { model.seekToFraction(0.5); }, [] { return 15.0; }},
    };
    for (const auto& step : steps) {
        from = model.position();
        const double target = step.target();
        SCOPED_TRACE(target);
        step.move();
        ASSERT_TRUE(waitUntil([&] { return std::abs(model.position() - target) < 1.0; }, 20s)) << model.position();
        ASSERT_TRUE(waitUntil([&] { return model.position() > target + 0.6; }, 10s)) << "plays on from there";
        EXPECT_LT(model.position(), target + 3.0);
        EXPECT_EQ(model.status(), PlaybackStatus::playing);
    }
    model.teardown();
}

namespace {

// The player's log lines ("vezl.player") while alive; every message still reaches the handler
// before it, so unexpected warnings still fail the test.
class PlayerLogLines {
public:
    PlayerLogLines()
    {
        s_lines = &m_lines;
        m_previous = qInstallMessageHandler(&PlayerLogLines::collect);
        s_previous = m_previous;
    }
    ~PlayerLogLines()
    {
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    PlayerLogLines(const PlayerLogLines&) = delete;
    PlayerLogLines& operator=(const PlayerLogLines&) = delete;

    QStringList containing(const QString& piece) const { return m_lines.filter(piece); }

private:
    static void collect(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (s_lines && context.category && QLatin1String(context.category) == QLatin1String("vezl.player"))
            s_lines->append(message);
        if (s_previous) s_previous(type, context, message);
    }
    static inline QStringList* s_lines = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace

// A link that does not play leaves a line in the log saying why, whichever player took it, with
// the link cut down to its host and file name: the token in its query never reaches the log.
TEST(PlayerModelMedia, AFailedLoadLogsWhyOnEitherPlayer)
{
    ExpectedWarnings noSoundServer({QStringLiteral("PulseAudioService")});
    const struct {
        const char* name;
        const char* path;
        HttpAnswer answer;
        bool ownEngine;
        const char* file;
    } cases[] = {
        {"own engine, missing", "/vod/film.mkv", HttpAnswer::status(404), true, "film.mkv"},
        {"own engine, not media", "/vod/noise.mkv", HttpAnswer::bytes(std::string(65536, 'x'), "video/x-matroska"),
         true, "noise.mkv"},
        {"system player, missing", "/hls/index.m3u8", HttpAnswer::status(404), false, "index.m3u8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerRig rig;
        TestHttpServer server;
        server.serve(c.path, c.answer);
        const QUrl url(QString::fromStdString(server.url(std::string(c.path) + "?token=s3cr3t")));
        PlayerLogLines log;
        PlayerModel model(PlaybackTarget::direct(url), *rig.env, realAdapters(rig));
        model.start();
        EXPECT_EQ(model.engineIsBrisen(), c.ownEngine);
        ASSERT_TRUE(waitUntil([&] { return model.errorText().has_value(); }, 30s));
        const QStringList failed = log.containing(QStringLiteral("failed"));
        ASSERT_EQ(failed.size(), 1) << log.containing({}).join('\n').toStdString();
        const QString& line = failed.front();
        EXPECT_TRUE(line.startsWith(c.ownEngine ? "own engine: load of " : "system player: load of "))
            << line.toStdString();
        EXPECT_TRUE(line.contains(QString::fromLatin1(c.file))) << line.toStdString();
        EXPECT_GT(line.section(QStringLiteral("failed:"), 1).trimmed().size(), 3)
            << "the reason: " << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("s3cr3t"))) << line.toStdString();
        model.teardown();
        spinFor(300ms);
    }
}

// A pasted transport-stream link to a port where nothing listens never connected: the user reads
// that the network failed, not that a broadcast was cut.
TEST(PlayerModelMedia, ALinkToNothingTellsANetworkFailure)
{
    PlayerRig rig;
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/live/u/p/1.ts").arg(closedPort()));
    PlayerModel model(PlaybackTarget::direct(url), *rig.env, realAdapters(rig));
    model.start();
    EXPECT_TRUE(model.engineIsBrisen());
    ASSERT_TRUE(waitUntil([&] { return model.errorText().has_value(); }, 60s));
    EXPECT_EQ(model.errorText(), PlayerMessages::networkFailed());
    model.teardown();
    spinFor(300ms);
}
