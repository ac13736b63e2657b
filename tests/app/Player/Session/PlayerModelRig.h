#pragma once
// A player model over a real container (throw-away storage, a fake clock), a fake scheduler for
// every wait, fake adapters the test drives, a now-playing centre that records, and a Trakt
// account linked against a loopback server that records the scrobbles.
#include "app/App/AppEnvironment.h"
#include "app/Data/Trakt/TraktAuth.h"
#include "app/Data/Trakt/TraktTokenBlob.h"
#include "app/Player/PiPController.h"
#include "app/Player/PlayerModel.h"
#include "app/Player/BrisenPlayerEngine.h"
#include "tests/app/Data/Streaming/StreamSources/StreamSourcesKit.h"
#include "tests/app/Player/FakeOwnEngine.h"
#include "tests/app/Player/FakeNowPlayingCenter.h"
#include "tests/app/Player/FakePlaybackEngine.h"
#include "tests/app/Player/Session/PiPWindowSource.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TaskOutcome.h"
#include "tests/support/TestHttpServer.h"

#include "platform/Dispatch/FakeScheduler.h"
#include "platform/Storage/MemoryCloudStore.h"
#include "platform/Storage/SecretStore.h"

#include <QSslConfiguration>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace vezl::test {

// The container reads the Trakt client from the configuration once per process.
inline const bool kTraktConfigured = [] {
    setenv("VEZL_TRAKT_CLIENT_ID", "cid-test", 1);
    setenv("VEZL_TRAKT_CLIENT_SECRET", "csecret-test", 1);
    return true;
}();

inline PlayRoute episodeRoute(std::int64_t tmdbId, std::int64_t season, std::int64_t episode)
{
    PlayRoute route;
    route.type = ContentType::tv;
    route.imdbId = QStringLiteral("tt0903747");
    route.tmdbId = tmdbId;
    route.title = QStringLiteral("Series");
    route.season = season;
    route.episode = episode;
    route.posterUrl = QStringLiteral("https://img.example/poster.jpg");
    return route;
}

inline PlayRoute filmRoute()
{
    PlayRoute route;
    route.type = ContentType::movie;
    route.imdbId = QStringLiteral("tt0111161");
    route.tmdbId = 278;
    route.title = QStringLiteral("Film");
    return route;
}

inline HlsStreamSource source(const QString& url, StreamMediaKind kind, std::optional<QString> key = std::nullopt)
{
    HlsStreamSource s;
    s.url = url;
    s.mediaKind = kind;
    s.sourceKey = std::move(key);
    return s;
}

// Every HTTP client made afterwards trusts the loopback TLS servers' certificate, as the
// container's add-on resolver must (add-ons and their sources are https only).
inline void trustTestServers(const TestHttpServer& server)
{
    auto configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(
        QSslCertificate::fromPath(QString::fromStdString(server.certificatePath().string())));
    QSslConfiguration::setDefaultConfiguration(configuration);
}

struct PlayerRig {
    QTemporaryDir folder;
    StremioServer addons;
    TestHttpServer tmdb;
    plat::FakeClock storeClock;
    plat::FakeScheduler scheduler;
    TestHttpServer trakt;
    std::unique_ptr<AppEnvironment> env;
    PiPWindowSource pipWindow;
    PiPController pip{pipWindow.window.get()};
    FakeNowPlayingCenter center;
    std::vector<std::shared_ptr<FakePlaybackEngine>> made;
    bool ownEngineFails = false;
    // The own engine's sources play through the real adapter over a fake engine (its embedded
    // tracks, cues and labels as the program has them) instead of a FakePlaybackEngine.
    bool realOwnAdapter = false;
    std::vector<std::shared_ptr<BrisenPlayerEngine>> adapters;
    std::vector<FakeOwnEngine*> ownEngines;

    PlayerRig()
    {
        trustTestServers(addons.server());
        build();
    }
    ~PlayerRig()
    {
        // Loads still waiting on a fake engine end as superseded, as a torn-down engine's do.
        for (FakeOwnEngine* engine : ownEngines)
            for (std::size_t i = 0; i < engine->loads.size(); ++i) engine->supersede();
        QCoreApplication::processEvents();
    }

    void build()
    {
        AppEnvironment::Storage storage;
        storage.defaultsFolder = folder.path();
        storage.cloud = std::make_unique<plat::MemoryCloudStore>();
        plat::SecretStore::Options secrets;
        secrets.useKeyring = false;
        secrets.fallbackFolder = folder.filePath(QStringLiteral("secrets"));
        storage.secrets = std::make_unique<plat::SecretStore>(secrets);
        storage.clock = &storeClock;
        storage.trakt.baseUrl = QString::fromStdString(trakt.origin());
        storage.tmdb.apiBaseUrl = QString::fromStdString(tmdb.origin());
        env = std::make_unique<AppEnvironment>(std::move(storage));
        env->prefs().upsertAddon(addons.addon());
    }

    // A new container over the same folder, as after a restart of the program.
    void rebuild()
    {
        env->progress().drain();
        env.reset();
        build();
    }

    void linkTrakt()
    {
        for (const char* path : {"/scrobble/start", "/scrobble/pause", "/scrobble/stop"})
            trakt.serve(path, HttpAnswer::bytes(R"({"id":1})", "application/json").withStatus(201));
        const std::int64_t now = plat::epochMs(plat::Clock::system()); // the account link reads real time
        const TraktTokenBlob blob{QStringLiteral("TOKEN"), QStringLiteral("REFRESH"), now + 90ll * 86400 * 1000,
                                  QStringLiteral("sam"), now};
        plat::SecretStore::Options options;
        options.useKeyring = false;
        options.fallbackFolder = folder.filePath(QStringLiteral("secrets"));
        plat::SecretStore writer(options);
        auto written = startCapture(writer.write(TraktAuth::secretKey(QStringLiteral("p")), blob.encode()));
        ASSERT_TRUE(waitUntil([&] { return written->done; }));
        env->activateProfile(QStringLiteral("p"));
        ASSERT_TRUE(waitUntil([&] { return env->trakt().auth().state().isLinked(); }));
    }

    PlayerModel::Services services()
    {
        PlayerModel::Services s;
        s.scheduler = &scheduler;
        s.pip = &pip;
        s.nowPlaying = &center;
        s.subtitleDiscovery = false;
        s.artworkFetcher = [](QUrl, plat::CancelToken) -> QCoro::Task<std::optional<QImage>> {
            co_return std::nullopt;
        };
        s.makeOwnEngine = [this]() -> std::shared_ptr<PlaybackEngine> {
            if (ownEngineFails) return nullptr;
            if (realOwnAdapter) {
                auto engine = std::make_unique<FakeOwnEngine>();
                ownEngines.push_back(engine.get());
                adapters.push_back(std::make_shared<BrisenPlayerEngine>(
                    std::move(engine), BrisenPlayerEngine::Environment{&scheduler, {}}));
                return adapters.back();
            }
            made.push_back(std::make_shared<FakePlaybackEngine>(true));
            return made.back();
        };
        s.makeSystemEngine = [this]() -> std::shared_ptr<PlaybackEngine> {
            made.push_back(std::make_shared<FakePlaybackEngine>(false));
            return made.back();
        };
        return s;
    }

    std::unique_ptr<PlayerModel> model(PlaybackTarget target)
    {
        return std::make_unique<PlayerModel>(std::move(target), *env, services());
    }

    FakePlaybackEngine& current() { return *made.back(); }

    // The add-on lists these addresses (https, on the media origin) for the title.
    void serveSources(const std::string& type, const std::string& id, const std::vector<std::string>& paths)
    {
        std::vector<nlohmann::json> streams;
        for (const auto& path : paths) streams.push_back(playable("https://media.example" + path, "Server"));
        addons.streams(type, id, streamList(streams));
    }

    // Starts `model` and waits until resolution handed a source to an adapter.
    void startAndWait(PlayerModel& model)
    {
        model.start();
        ASSERT_TRUE(waitUntil([&] { return model.started(); }));
    }

    // Advances the fake scheduler in quarter seconds, letting posted work run between steps.
    void advance(std::chrono::milliseconds span)
    {
        using namespace std::chrono_literals;
        for (auto done = 0ms; done < span; done += 250ms) {
            scheduler.advance(250ms);
            storeClock.advance(250ms);
            QCoreApplication::processEvents();
        }
    }

    std::size_t scrobbles(const char* kind) const { return trakt.requests(std::string("/scrobble/") + kind).size(); }
};

} // namespace vezl::test
