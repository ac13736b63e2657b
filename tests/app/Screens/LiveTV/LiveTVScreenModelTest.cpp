// The live-TV screen's model in the application: which state shows as channel lists are enabled
// (also from elsewhere while the screen is up), the addresses the repository is given, the
// favourites rail, and the zapping session and route a chosen channel leaves.
#include "app/Screens/LiveTV/LiveTVScreenModel.h"

#include "tests/app/App/TestAppParts.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>
#include <string>

namespace vezl::test {
namespace {

using namespace std::chrono_literals;

std::string railList(const std::vector<std::string>& names)
{
    std::string out = "#EXTM3U\n";
    for (std::size_t i = 0; i < names.size(); ++i) {
        out += "#EXTINF:-1 tvg-id=\"C" + std::to_string(i) + ".ae\" tvg-logo=\"https://logo.example/" +
               std::to_string(i) + ".png\" group-title=\"News\"," + names[i] + "\n";
        out += "https://cdn.example/" + std::to_string(i) + ".m3u8\n";
    }
    return out;
}

StreamAddon m3uAddon(const QString& id, const QString& url, bool enabled = true)
{
    StreamAddon addon;
    addon.id = id;
    addon.name = id;
    addon.url = url;
    addon.kind = StreamAddon::Kind::m3u;
    addon.enabled = enabled;
    return addon;
}

struct ScreenRig {
    TestHttpServer server;
    TestAppParts parts;
    std::unique_ptr<VezlApp> app = parts.makeApp();
    LiveTVScreenModel screen;
    std::vector<PlayRoute> routes;

    ScreenRig()
    {
        app->activateProfile("you");
        server.serve("/list.m3u", HttpAnswer::bytes(railList({"Nile One", "Alpha Two", "Coast Three", "Delta Four"}), "audio/x-mpegurl"));
        QObject::connect(&screen, &LiveTVScreenModel::routeChosen, [this](const QVariant& route) {
            routes.push_back(route.value<PlayRoute>());
        });
    }
    QString url(const char* path) const { return QString::fromStdString(server.url(path)); }
    PrefsStore& prefs() { return app->env()->prefs(); }
    LiveChannelSession& session() { return app->env()->liveSession(); }
    bool browsing() { return waitUntil([&] { return screen.state() == "browsing"; }, 20s); }
    QString railTitle(int row) const { return screen.rails()->value(row, "title").toString(); }
    QStringList namesIn(int row) const
    {
        QStringList names;
        ListModelBase* channels = screen.channelsOf(row);
        for (int i = 0; channels && i < channels->count(); ++i) names << channels->value(i, "name").toString();
        return names;
    }
};

} // namespace

// Only an enabled M3U list counts; without one the screen asks for a list and makes no model.
// Lists enabled while that state is up (here as the synchronised add-on list would) make the
// model at once and load its rails: the screen does not wait to be shown again. The
// repository gets every enabled list's address in stored order.
TEST(LiveTVScreenModel, ChannelListsEnabledWhileTheScreenIsUpLoadAtOnce)
{
    ScreenRig rig;
    rig.prefs().upsertAddon(m3uAddon("off", rig.url("/off.m3u"), false));
    StreamAddon stremio = m3uAddon("stremio", "https://addon.example");
    stremio.kind = StreamAddon::Kind::stremio;
    rig.prefs().upsertAddon(stremio);
    rig.screen.setApp(rig.app.get());
    EXPECT_EQ(rig.screen.state(), "addonNeeded");
    EXPECT_EQ(rig.screen.model(), nullptr);

    QSignalSpy states(&rig.screen, &LiveTVScreenModel::stateChanged);
    rig.prefs().setInstalledAddons({m3uAddon("b", rig.url("/list.m3u")), m3uAddon("off", rig.url("/off.m3u"), false),
                                    m3uAddon("a", rig.url("/second.m3u"))});
    EXPECT_NE(rig.screen.model(), nullptr);
    EXPECT_GE(states.count(), 1);
    EXPECT_EQ(rig.app->env()->iptv().userSources(), (QStringList{rig.url("/list.m3u"), rig.url("/second.m3u")}));
    ASSERT_TRUE(rig.browsing()) << rig.screen.state().toStdString();
    EXPECT_EQ(rig.namesIn(0), (QStringList{"Nile One", "Alpha Two", "Coast Three", "Delta Four"}));

    // Disabling every list shows the request again; the model stays for when one comes back.
    rig.prefs().setAddonEnabled("b", false);
    rig.prefs().setAddonEnabled("a", false);
    EXPECT_EQ(rig.screen.state(), "addonNeeded");
    rig.prefs().setAddonEnabled("a", true);
    EXPECT_EQ(rig.screen.state(), "browsing");
}

// A list that cannot be loaded shows the failure state; the retry reloads with force.
TEST(LiveTVScreenModel, AFailedLoadShowsTheFailureAndTheRetryLoads)
{
    ScreenRig rig;
    rig.server.serve("/broken.m3u", HttpAnswer::status(404));
    rig.prefs().upsertAddon(m3uAddon("l", rig.url("/broken.m3u")));
    rig.screen.setApp(rig.app.get());
    EXPECT_EQ(rig.screen.state(), "loading");
    ASSERT_TRUE(waitUntil([&] { return rig.screen.state() == "failed"; }, 20s)) << rig.screen.state().toStdString();
    rig.server.serve("/broken.m3u", HttpAnswer::bytes(railList({"MBC 1", "MBC 2"}), "audio/x-mpegurl"));
    rig.screen.retry();
    ASSERT_TRUE(rig.browsing());
    EXPECT_EQ(rig.namesIn(0), (QStringList{"MBC 1", "MBC 2"}));
}

// Choosing a channel fills the zapping session with the list its tile belongs to and its place
// in it, then hands out the channel's live route.
TEST(LiveTVScreenModel, ChoosingAChannelFillsTheZappingSessionFromItsList)
{
    ScreenRig rig;
    rig.prefs().upsertAddon(m3uAddon("l", rig.url("/list.m3u")));
    rig.screen.setApp(rig.app.get());
    ASSERT_TRUE(rig.browsing());
    const QStringList rail = rig.namesIn(0);

    rig.screen.playFromRail(0, 2);
    ASSERT_EQ(rig.routes.size(), 1u);
    const PlayRoute& route = rig.routes[0];
    EXPECT_TRUE(route.isLive);
    EXPECT_EQ(route.title, rail[2]);
    EXPECT_EQ(route.directUrl, rig.session().channels()[2].streamUrl);
    EXPECT_EQ(route.posterUrl, rig.session().channels()[2].logoUrl);
    EXPECT_EQ(route.imdbId, "");
    EXPECT_FALSE(route.tmdbId.has_value());
    EXPECT_EQ(route.resumeAt, 0);
    EXPECT_EQ(rig.session().channels().size(), std::size_t(rail.size()));
    EXPECT_EQ(rig.session().index(), 2);

    // A search result: the session holds the whole result list.
    rig.screen.setQuery("  c ");
    EXPECT_FALSE(rig.screen.showingResults());
    rig.screen.setQuery("a");
    EXPECT_FALSE(rig.screen.showingResults());
    rig.screen.setQuery("al");
    EXPECT_TRUE(rig.screen.showingResults());
    rig.screen.setQuery("n");
    rig.screen.setQuery("coast");
    ASSERT_TRUE(waitUntil([&] { return rig.screen.results()->count() == 1; }, 5s));
    rig.screen.setQuery("n");
    EXPECT_EQ(rig.screen.results()->count(), 0) << "below two characters the results go at once";
    rig.screen.setQuery("a");
    rig.screen.setQuery("al");
    ASSERT_TRUE(waitUntil([&] { return rig.screen.results()->count() == 1; }, 5s));
    rig.screen.playResult(0);
    ASSERT_EQ(rig.routes.size(), 2u);
    ASSERT_EQ(rig.session().channels().size(), 1u);
    EXPECT_EQ(rig.session().channels()[0].name, "Alpha Two");
    EXPECT_EQ(rig.session().index(), 0);

    // A channel missing from its list (never from the screen's own lists) starts at 0.
    LiveChannel stray = rig.session().channels()[0];
    stray.name = "Stray";
    rig.session().setIndex(3);
    rig.screen.play(rig.session().channels(), stray);
    EXPECT_EQ(rig.session().index(), 0);
}

// Favourites: marked from any tile, they head the rails in a rail of their own (newest first)
// that zaps only through them; the last one removed takes the rail away.
TEST(LiveTVScreenModel, FavouritesHeadTheRailsAndZapAmongThemselves)
{
    ScreenRig rig;
    rig.prefs().upsertAddon(m3uAddon("l", rig.url("/list.m3u")));
    rig.screen.setApp(rig.app.get());
    ASSERT_TRUE(rig.browsing());
    ASSERT_EQ(rig.screen.rails()->count(), 1);
    const QString firstId = rig.screen.channelsOf(0)->value(0, "channelId").toString();
    const QString fourthId = rig.screen.channelsOf(0)->value(3, "channelId").toString();
    QSignalSpy marks(&rig.screen, &LiveTVScreenModel::favoritesChanged);

    rig.screen.toggleFavoriteInRail(0, 3);
    rig.parts.clock.advance(std::chrono::seconds(5));
    rig.screen.toggleFavoriteInRail(1, 0); // the curated rail is now second
    EXPECT_EQ(marks.count(), 2);
    ASSERT_EQ(rig.screen.rails()->count(), 2);
    EXPECT_EQ(rig.railTitle(0), "المفضلة");
    EXPECT_EQ(rig.namesIn(0), (QStringList{"Nile One", "Delta Four"}));
    EXPECT_TRUE(rig.screen.isFavorite(firstId));
    EXPECT_TRUE(rig.screen.isFavorite(fourthId));

    rig.screen.playFromRail(0, 1);
    EXPECT_EQ(rig.session().channels().size(), 2u);
    EXPECT_EQ(rig.session().index(), 1);
    EXPECT_EQ(rig.routes.back().title, "Delta Four");

    rig.screen.toggleFavoriteInRail(0, 0);
    rig.screen.toggleFavoriteInRail(0, 0);
    EXPECT_EQ(rig.screen.rails()->count(), 1);
    EXPECT_NE(rig.railTitle(0), "المفضلة");
    EXPECT_FALSE(rig.screen.isFavorite(firstId));
}

} // namespace vezl::test
