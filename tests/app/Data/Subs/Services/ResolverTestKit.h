/*
 * Test helpers that build a SubtitleResolver against one TLS test server, plus a scheduler that
 * records delays instead of waiting them out. Each client gets its own path prefix on the server,
 * so a test serves answers per service path. The resolver is handed the RecordingScheduler, so
 * scheduled work runs at once while the delays it asked for stay checkable.
 */
#pragma once
// A subtitle resolver whose five services all live on one loopback TLS site.
#include "app/Data/Subs/SubtitleResolver.h"
#include "tests/app/Data/Subs/Services/ServiceTestKit.h"

#include "platform/Dispatch/FakeScheduler.h"

#include <functional>
#include <mutex>
#include <vector>

namespace vezl::test {

// Runs work at once on the system scheduler and notes the delays it was asked for.
class RecordingScheduler final : public plat::Scheduler {
public:
    const plat::Clock& clock() const override { return plat::Scheduler::system().clock(); }
    std::vector<std::chrono::milliseconds> delays() const
    {
        // Returns a copy taken under the lock, since add may run on other threads while the test
        // reads.
        std::lock_guard lock(m_mutex);
        return m_delays;
    }

protected:
    void add(Duration delay, std::function<void()> work, const plat::CancelToken& token) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_delays.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(delay));
        }
        // The recorded delay is not applied: the work goes to the system scheduler at zero delay,
        // with the cancel token passed on.
        plat::Scheduler::system().schedule(Duration(0), std::move(work), token);
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::chrono::milliseconds> m_delays;
};

struct ResolverSite {
    TestHttpServer site{tlsServer()};
    std::shared_ptr<FakeEpisodeCatalog> catalog = std::make_shared<FakeEpisodeCatalog>();
    QString animeDomain; // fetches on this host get the Referer and three tries

    // Builds a new resolver on each call, with keys "sk" and "wk" unless others are passed.
    // animeDomain must be set before calling, because its current value is copied into the
    // environment here.
    std::unique_ptr<SubtitleResolver> resolver(plat::Scheduler& scheduler, QString subdlKey = QStringLiteral("sk"),
                                               QString wyzieKey = QStringLiteral("wk"))
    {
        const auto http = trustingOptions(site);
        OpenSubtitlesClient::Environment os{qs(site.origin() + "/os"), QStringLiteral("127.0.0.1"), http};
        SubdlClient::Environment subdl{qs(site.origin() + "/subdl"), qs(site.origin()), http};
        WyzieClient::Environment wyzie{qs(site.origin() + "/wyzie"), QStringLiteral("1"), http};
        SubtitleCatClient::Environment subcat{qs(site.origin()), qs(site.origin()), http};
        SubtitleResolver::Environment env;
        env.teskBaseUrl = qs(site.origin() + "/tesk");
        env.animeSiteDomain = animeDomain;
        env.animeSiteReferer = QStringLiteral("https://anime.example/");
        env.http = http;
        env.scheduler = &scheduler;
        return std::make_unique<SubtitleResolver>(
            std::make_shared<SubdlClient>(subdlKey, subdl), std::make_shared<WyzieClient>(wyzieKey, wyzie),
            std::make_shared<OpenSubtitlesClient>(os), std::make_shared<SubtitleCatClient>(subcat), catalog, env);
    }
};

} // namespace vezl::test
