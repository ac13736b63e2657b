#pragma once
// An application object over throw-away storage: the defaults in a temporary folder, a memory
// cloud store, no secret store, a fake clock, an update feed only when a test gives one, and a
// catalogue address nothing answers at.
// Header-only, shared by the application, shell and QML tests.
#include "app/App/VezlApp.h"
#include "platform/Dispatch/FakeClock.h"
#include "platform/Dispatch/NotificationCenter.h"
#include "platform/Storage/MemoryCloudStore.h"
#include "tests/support/TestHttpServer.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

namespace vezl::test {

struct TestAppParts {
    QTemporaryDir folder;
    plat::FakeClock clock;
    plat::NotificationCenter center;

    AppEnvironment::Storage storage()
    {
        AppEnvironment::Storage s;
        s.defaultsFolder = folder.path();
        s.cloud = std::make_unique<plat::MemoryCloudStore>();
        s.clock = &clock;
        // No test reaches the real catalogue: unless a test points it at its own server, the
        // shell's home feed finds a closed loopback port.
        s.tmdb.apiBaseUrl = QStringLiteral("http://127.0.0.1:%1/3").arg(closedPort());
        return s;
    }

    std::unique_ptr<VezlApp> makeApp(std::optional<QUrl> feed = std::nullopt, QString version = "1.2.0")
    {
        VezlApp::Parts parts{storage(), {}};
        parts.updater.feedUrl = std::move(feed);
        parts.updater.currentVersion = std::move(version);
        parts.clock = &clock;
        parts.center = &center;
        return std::make_unique<VezlApp>(std::move(parts));
    }

    // The application over storage the test points at its own servers first; `appClock` when
    // the application must run on another clock than the stores (the fake one by default).
    std::unique_ptr<VezlApp> makeAppWith(const std::function<void(AppEnvironment::Storage&)>& adjust,
                                         plat::Clock* appClock = nullptr)
    {
        auto s = storage();
        adjust(s);
        VezlApp::Parts parts{std::move(s), {}};
        parts.clock = appClock ? appClock : &clock;
        parts.center = &center;
        return std::make_unique<VezlApp>(std::move(parts));
    }
};

} // namespace vezl::test
