// The player model end to end with the real adapters, headless: a pasted local HEVC Matroska
// file plays on the own engine, a pasted loopback HLS address on the system player.
#include "app/Player/SystemPlayerEngine.h"
#include "tests/app/Player/Session/PlayerModelRig.h"
#include "tests/support/ExpectedWarnings.h"
#include "tests/support/MediaFixtures.h"

#include "app/Player/BrisenPlayerEngine.h"

#include <filesystem>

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
