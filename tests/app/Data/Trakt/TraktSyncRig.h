/*
 * Builds the Trakt side of a sync test in member order, so the fake service, scheduler, folder and
 * cloud store exist before the stores and the service that borrow them. The constructor wires both
 * repositories and the catalogue into the service. It also wraps the engine's status callback so
 * that each report is logged in statuses before the original handler sees it. Tests call
 * linkAndActivate to reach a synced state, then drive later runs with advance and waitForRunEnd on
 * the fake clock.
 */
#pragma once
// The whole Trakt side of one machine for the sync tests: the service over a loopback fake of
// Trakt, the progress and watchlist stores in a temporary folder, a catalogue fake, all on one
// fake scheduler.
#include "app/Data/Trakt/TraktService.h"
#include "tests/app/Data/Trakt/FakeTraktService.h"
#include "tests/app/Data/Trakt/TraktTestKit.h"

#include "platform/Storage/MemoryCloudStore.h"

namespace vezl::test {

// Counts every detail lookup in detailCalls and builds titles and image addresses from the tmdb
// id, so the fields it fills can be told apart from those Trakt sent; id 404 makes movieDetail
// throw.
class FakeCatalogue : public TraktCatalogue {
public:
    int detailCalls = 0;
    QCoro::Task<MovieDetail> movieDetail(std::int64_t tmdbId) override
    {
        ++detailCalls;
        if (tmdbId == 404) throw std::runtime_error("no such film");
        MovieDetail detail;
        detail.tmdbId = tmdbId;
        detail.title = QStringLiteral("فيلم %1").arg(tmdbId);
        detail.posterUrl = QStringLiteral("https://img/w342/%1.jpg").arg(tmdbId);
        co_return detail;
    }
    QCoro::Task<TvDetail> tvDetail(std::int64_t tmdbId) override
    {
        ++detailCalls;
        TvDetail detail;
        detail.tmdbId = tmdbId;
        detail.title = QStringLiteral("مسلسل %1").arg(tmdbId);
        detail.backdropUrl = QStringLiteral("https://img/w1280/%1.jpg").arg(tmdbId);
        co_return detail;
    }
    // Never resolves episode ids, so any caller gets nullopt.
    QCoro::Task<std::optional<EpisodeIds>> episodeTraktIds(std::int64_t, std::int64_t, std::int64_t) override
    {
        co_return std::nullopt;
    }
};

struct SyncRig {
    static constexpr const char* profile = "p1";

    // Declaration order is construction order: trakt takes server, and the unique_ptr members are
    // filled in the constructor body once folder, cloud and scheduler exist; destruction runs in
    // reverse, so service goes before the repositories it references.
    TestHttpServer server;
    FakeTraktService trakt{server};
    plat::FakeScheduler scheduler;
    QTemporaryDir folder;
    plat::MemoryCloudStore cloud;
    std::unique_ptr<plat::Defaults> defaults;
    std::unique_ptr<plat::SecretStore> secrets;
    std::unique_ptr<ProgressRepository> progress;
    std::unique_ptr<WatchlistRepository> watchlist;
    FakeCatalogue catalogue;
    std::unique_ptr<TraktService> service;
    // Every (syncing, last sync time) pair the engine reported, in the order reported.
    std::vector<std::pair<bool, std::optional<TraktTime>>> statuses;

    SyncRig()
    {
        defaults = std::make_unique<plat::Defaults>(folder.filePath(QStringLiteral("config")),
                                                    plat::Defaults::Domain::standard);
        plat::SecretStore::Options options;
        // With the keyring off, secrets are written only under the temporary folder.
        options.useKeyring = false;
        options.fallbackFolder = folder.filePath(QStringLiteral("secrets"));
        secrets = std::make_unique<plat::SecretStore>(options);
        // Both repositories take the fake scheduler's clock, so the times they stamp move only
        // with scheduler.advance; each is activated for the profile before the service is built.
        progress = std::make_unique<ProgressRepository>(*defaults, nullptr, cloud, scheduler.clock());
        watchlist = std::make_unique<WatchlistRepository>(*defaults, cloud, scheduler.clock());
        progress->activate(QString::fromLatin1(profile), false);
        watchlist->activate(QString::fromLatin1(profile), false);

        TraktService::Config config{
            QString::fromLatin1(TraktRig::clientId), QString::fromLatin1(TraktRig::clientSecret), {}};
        config.environment.baseUrl = QString::fromStdString(server.origin());
        service = std::make_unique<TraktService>(config, *secrets, *defaults, scheduler);
        service->configure(*progress, *watchlist, &catalogue);
        // The existing callback is copied into the lambda and still called, so recording statuses
        // does not stop the service's own reporting.
        auto report = engine().onStatusChange;
        engine().onStatusChange = [this, report](bool syncing, std::optional<TraktTime> last) {
            statuses.emplace_back(syncing, last);
            report(syncing, last);
        };
    }

    TraktSyncEngine& engine() { return service->syncEngine(); }
    std::int64_t nowMs() const { return plat::epochMs(scheduler.clock()); }

    // Stores tokens and picks the profile, which starts a full run; waits for its end.
    void linkAndActivate(const QString& id = QString::fromLatin1(profile))
    {
        // The third field lies 90 days past the fake now (90 × 86,400,000 ms); the last is the
        // fake now itself.
        const TraktTokenBlob blob{QStringLiteral("SYNC-TOKEN"), QStringLiteral("SYNC-REFRESH"),
                                  nowMs() + 90ll * 86'400'000, QStringLiteral("sam"), nowMs()};
        // The token must be stored under the profile's secret key before activateProfile, because
        // activating starts the full run.
        run(secrets->write(TraktAuth::secretKey(id), blob.encode()));
        run(service->activateProfile(id));
        waitForRunEnd();
    }
    bool waitForRunEnd()
    {
        // Passes on waitUntil's result, so callers can ASSERT that the run ended.
        return waitUntil([&] { return !engine().isSyncing(); });
    }
    // Lets pending work start, then moves the fake clock.
    void advance(std::chrono::milliseconds span)
    {
        // The first spin lets queued coroutines reach their timers before the clock jumps; the
        // second lets the timers fired by the jump do their work.
        spinFor(std::chrono::milliseconds(20));
        scheduler.advance(span);
        spinFor(std::chrono::milliseconds(20));
    }
    // Counts the requests the server logged on this path since its last clearRequests.
    std::size_t requestsTo(const std::string& path) const { return server.requests(path).size(); }
};

} // namespace vezl::test
