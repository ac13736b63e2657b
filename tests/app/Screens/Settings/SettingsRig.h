#pragma once
// The application as the settings screen sees it: a VezlApp over throw-away storage (a fake
// clock, a memory cloud store, a file-only secret store), its Trakt client on a loopback
// stand-in and configured, its catalogue on a loopback server that answers nothing, every HTTP
// client trusting the loopback TLS add-ons, and a profile picked.
#include "app/App/VezlApp.h"
#include "tests/app/Player/Session/PlayerModelRig.h"

#include "platform/Dispatch/FakeClock.h"
#include "platform/Dispatch/NotificationCenter.h"
#include "platform/Storage/MemoryCloudStore.h"

#include <QTemporaryDir>

#include <memory>

namespace vezl::test {

struct SettingsRig {
    StremioServer addons{"127.0.0.1", "one"};
    QTemporaryDir folder;
    plat::FakeClock clock;
    plat::NotificationCenter center;
    TestHttpServer trakt;
    TestHttpServer tmdb;
    std::unique_ptr<VezlApp> app;

    SettingsRig()
    {
        trustTestServers(addons.server());
        AppEnvironment::Storage storage;
        storage.defaultsFolder = folder.path();
        storage.cloud = std::make_unique<plat::MemoryCloudStore>();
        plat::SecretStore::Options secrets;
        secrets.useKeyring = false;
        secrets.fallbackFolder = folder.filePath(QStringLiteral("secrets"));
        storage.secrets = std::make_unique<plat::SecretStore>(secrets);
        storage.clock = &clock;
        storage.trakt.baseUrl = QString::fromStdString(trakt.origin());
        storage.tmdb.apiBaseUrl = QString::fromStdString(tmdb.origin());
        VezlApp::Parts parts{std::move(storage), {}};
        parts.updater.currentVersion = QStringLiteral("1.2.0");
        parts.clock = &clock;
        parts.center = &center;
        app = std::make_unique<VezlApp>(std::move(parts));
        app->activateProfile(QStringLiteral("you"));
    }
    ~SettingsRig()
    {
        if (app) env().progress().drain();
    }

    AppEnvironment& env() const { return *app->env(); }
    PrefsStore& prefs() const { return app->env()->prefs(); }
};

} // namespace vezl::test
