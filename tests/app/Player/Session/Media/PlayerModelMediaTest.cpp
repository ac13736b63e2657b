// The player model end to end with the real adapters, headless: a pasted local HEVC Matroska
// file plays on the own engine, a pasted loopback HLS address on the system player.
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
