#pragma once
// The application as the browse, My List and search screens see it: a VezlApp over throw-away
// storage with its catalogue (and the title-suggestion service, which answers nothing) on a
// loopback catalogue server, and a profile picked.
#include "app/App/VezlApp.h"
#include "tests/app/App/TestAppParts.h"
#include "tests/support/CatalogueServer.h"
#include "tests/support/EventLoop.h"

#include <memory>

namespace vezl::test {

struct BrowseScreensRig {
    TestHttpServer http;
    CatalogueServer catalogue{http};
    TestAppParts parts;
    std::unique_ptr<VezlApp> app;

    BrowseScreensRig()
    {
        auto storage = parts.storage();
        storage.tmdb.apiBaseUrl = QString::fromStdString(http.url("/3"));
        storage.tmdb.http.cachePolicy = plat::HttpClient::CachePolicy::none;
        storage.tmdbRepository.suggestionBaseUrl = QString::fromStdString(http.url("/sg"));
        VezlApp::Parts appParts{std::move(storage), {}};
        appParts.clock = &parts.clock;
        appParts.center = &parts.center;
        app = std::make_unique<VezlApp>(std::move(appParts));
        app->activateProfile(QStringLiteral("you"));
    }

    AppEnvironment& env() const { return *app->env(); }
    std::size_t asked(const std::string& path) const { return http.requests("/3" + path).size(); }
};

} // namespace vezl::test
