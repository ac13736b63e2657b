/*
 * Tests the add-on settings. AddonInstallModel is the form that checks a link and installs an
 * add-on; AddonListModel lists installed add-ons and can switch them on or off and remove them. A
 * rig extends SettingsRig with both models and a local server that answers the manifest. Tests
 * press install and turn the event loop until checking ends, then read the form's status and url,
 * the add-ons stored in prefs, and the list's rows. Other tests stall the server behind a gate to
 * act mid-check, tear the form or app down during a request, and count the process's network
 * threads.
 */
#include "app/Data/Streaming/AddonInstallError.h"
#include "app/Screens/Settings/AddonInstallModel.h"
#include "app/Screens/Settings/AddonListModel.h"
#include "tests/app/Screens/Settings/SettingsRig.h"

#include <gtest/gtest.h>

#include "platform/Net/HttpClient.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using namespace vezl;
using namespace vezl::test;
using namespace std::chrono_literals;

namespace {

// Qt's network threads ("QNetworkAccessManager thread") of the process: each holds a client's
// open connections until its manager goes.
int networkThreads()
{
    int count = 0;
    // Reads each thread's name from the Linux per-task list of this process.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        // Thread names are cut to 15 characters, so only the prefix QNetworkAccessM is matched.
        // rfind from position 0 matches only at the start of the name.
        count += name.rfind("QNetworkAccessM", 0) == 0;
    }
    return count;
}

// Whether Qt's network threads are all gone within a short while, without turning the event
// loop: a joined thread leaves the process's task list a moment after its join returns.
bool networkThreadsGone()
{
    // Polls every 5 ms for up to two seconds.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (networkThreads() > 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A minimal manifest for the local server; its name is what the install message and the list show.
const char* kManifest = R"({"id":"org.example.one","version":"1.0.0","name":"Addon One","resources":["stream"],"types":["movie"]})";

struct AddonRig : SettingsRig {
    AddonInstallModel form;
    AddonListModel list;
    AddonRig()
    {
        form.setEnv(&env());
        list.setEnv(&env());
        // Tests that need a stall serve the same path again with a gated answer.
        addons.server().serve(addons.path("/manifest.json"), HttpAnswer::bytes(kManifest, "application/json"));
    }
    // Presses install and waits until the check is over.
    void installAndWait(const QString& link)
    {
        form.setUrl(link);
        form.install();
        // An ASSERT inside a void helper returns only from the helper, so the test itself carries
        // on after a timeout.
        ASSERT_TRUE(waitUntil([&] { return !form.checking(); }, 20s));
    }
    // Number of requests the server has seen on the manifest path.
    std::size_t manifestRequests() { return addons.server().requests(addons.path("/manifest.json")).size(); }
    QStringList names() const
    {
        QStringList out;
        // The name role of each row, in row order.
        for (int row = 0; row < list.rowCount(); ++row) out.append(list.data(list.index(row), AddonListModel::NameRole).toString());
        return out;
    }
};

} // namespace

TEST(AddonInstallModel, AnEmptyLinkSaysSoAndStartsNothing)
{
    AddonRig rig;
    // Empty and whitespace-only links are refused before any request, and the field keeps the text
    // as typed.
    for (const char* text : {"", "   ", " \n\t "}) {
        rig.form.setUrl(text);
        rig.form.install();
        EXPECT_EQ(rig.form.status(), AddonInstallModel::emptyLinkMessage());
        EXPECT_FALSE(rig.form.checking());
        EXPECT_EQ(rig.form.url(), QString(text));
    }
    // Gives the event loop time for any request that had started to reach the server.
    spinFor(50ms);
    EXPECT_EQ(rig.manifestRequests(), 0u);
    EXPECT_TRUE(rig.prefs().installedAddons().empty());
}

TEST(AddonInstallModel, ASecondPressWhileCheckingChangesNothingAndTheResultReplacesAnEmptyLinkNote)
{
    AddonRig rig;
    auto gate = std::make_shared<HttpGate>();
    // The stalled answer holds the request before its head until gate->open().
    rig.addons.server().serve(rig.addons.path("/manifest.json"),
                              HttpAnswer::bytes(kManifest, "application/json").stallBeforeHead(gate));
    rig.form.setUrl(rig.addons.url("/manifest.json"));
    rig.form.install();
    EXPECT_TRUE(rig.form.checking());
    EXPECT_EQ(rig.form.status(), AddonInstallModel::checkingMessage());
    EXPECT_EQ(rig.form.buttonTitle(), "جارٍ التحقق…");
    // Waits until the request has reached the server, so the second press lands mid-check.
    ASSERT_TRUE(rig.addons.server().waitForRequests(rig.addons.path("/manifest.json"), 1, 10s));
    QSignalSpy status(&rig.form, &AddonInstallModel::statusChanged);
    rig.form.install(); // the second press
    EXPECT_TRUE(status.isEmpty());
    rig.form.setUrl("  ");
    rig.form.install(); // an empty link is still answered while checking
    EXPECT_EQ(rig.form.status(), AddonInstallModel::emptyLinkMessage());
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return !rig.form.checking(); }, 20s));
    // Exactly one request, so the second press started none.
    EXPECT_EQ(rig.manifestRequests(), 1u);
    EXPECT_EQ(rig.form.status(), AddonInstallModel::installedMessage("Addon One"));
    EXPECT_EQ(rig.form.buttonTitle(), "تثبيت");
    ASSERT_EQ(rig.prefs().installedAddons().size(), 1u);
}

TEST(AddonInstallModel, SuccessEmptiesTheFieldAndReinstallingReplacesTheRowInPlace)
{
    AddonRig rig;
    QAbstractItemModelTester tester(&rig.list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // A row installed beforehand, so the new add-on has to come after it.
    rig.prefs().upsertAddon(StreamAddon{"first", "First", "https://first.example/manifest.json",
                                        StreamAddon::Kind::stremio, true, std::nullopt, std::nullopt});
    rig.installAndWait(rig.addons.url("/manifest.json"));
    EXPECT_EQ(rig.form.status(), AddonInstallModel::installedMessage("Addon One"));
    EXPECT_TRUE(rig.form.url().isEmpty());
    EXPECT_EQ(rig.names(), (QStringList{"First", "Addon One"}));
    // The new add-on's id, read from the last stored entry.
    const QString id = rig.prefs().installedAddons().back().id;

    // Switched off, then installed again: the same row, switched on, no second row.
    rig.list.setEnabled(id, false);
    EXPECT_FALSE(rig.list.data(rig.list.index(1), AddonListModel::EnabledRole).toBool());
    rig.prefs().upsertAddon(StreamAddon{"last", "Last", "https://last.example/manifest.json",
                                        StreamAddon::Kind::stremio, true, std::nullopt, std::nullopt});
    // The same manifest again: its row stays at index 1 and is switched back on, while Last keeps
    // its place after it.
    rig.installAndWait(rig.addons.url("/manifest.json"));
    EXPECT_EQ(rig.names(), (QStringList{"First", "Addon One", "Last"}));
    EXPECT_TRUE(rig.list.data(rig.list.index(1), AddonListModel::EnabledRole).toBool());
    EXPECT_EQ(rig.list.data(rig.list.index(1), AddonListModel::KindLabelRole).toString(), "إضافة بث");

    // The kind stays chosen across installs; a channel list is taken without a request.
    rig.form.setKind("m3u");
    EXPECT_EQ(rig.form.placeholder(), "https://…/index.m3u");
    rig.installAndWait("lists.example/index.m3u");
    EXPECT_EQ(rig.form.kind(), "m3u");
    EXPECT_EQ(rig.form.status(), AddonInstallModel::installedMessage("lists.example"));
    EXPECT_EQ(rig.names().last(), "lists.example");
    EXPECT_EQ(rig.list.data(rig.list.index(3), AddonListModel::KindLabelRole).toString(), "قنوات مباشرة");
    rig.form.setKind("stremio");
    EXPECT_EQ(rig.form.placeholder(), "https://…/manifest.json");
}

TEST(AddonInstallModel, EachFailureShowsItsMessageAndKeepsTheLink)
{
    AddonRig rig;
    // A 404, a manifest with only catalog resources, and an HTML page each fail in their own way,
    // as does a plain http link.
    rig.addons.server().serve(rig.addons.path("/missing/manifest.json"), HttpAnswer::status(404));
    rig.addons.server().serve(rig.addons.path("/catalog/manifest.json"),
                              HttpAnswer::bytes(R"({"id":"c","version":"1","name":"C","resources":["catalog"],"types":["movie"]})",
                                                "application/json"));
    rig.addons.server().serve(rig.addons.path("/html/manifest.json"), HttpAnswer::bytes("<html>", "text/html"));
    const struct {
        QString link;
        QString message;
    } cases[] = {
        {"http://plain.example/manifest.json", AddonInstallError::description(AddonInstallError::Kind::badUrl)},
        {rig.addons.url("/missing/manifest.json"), AddonInstallError::description(AddonInstallError::Kind::unreachable)},
        {rig.addons.url("/catalog/manifest.json"),
         AddonInstallError::description(AddonInstallError::Kind::notAStremioAddon)},
        {rig.addons.url("/html/manifest.json"), AddonInstallError::description(AddonInstallError::Kind::notAStremioAddon)},
    };
    for (const auto& c : cases) {
        // Labels each failure with its link in the test output.
        SCOPED_TRACE(c.link.toStdString());
        rig.installAndWait(c.link);
        EXPECT_EQ(rig.form.status(), c.message);
        EXPECT_EQ(rig.form.url(), c.link);
    }
    // Fixes the exact wording of the first three messages.
    EXPECT_EQ(cases[0].message, "الرابط غير صالح — يجب أن يكون https");
    EXPECT_EQ(cases[1].message, "تعذر الوصول إلى الإضافة");
    EXPECT_EQ(cases[2].message, "هذا الرابط ليس إضافة بث متوافقة");
    EXPECT_TRUE(rig.prefs().installedAddons().empty());
    EXPECT_TRUE(rig.list.empty());
}

TEST(AddonInstallModel, AnInstallThatOutlivesItsFormStillStoresTheAddonAndTouchesNothingElse)
{
    AddonRig rig;
    auto gate = std::make_shared<HttpGate>();
    rig.addons.server().serve(rig.addons.path("/manifest.json"),
                              HttpAnswer::bytes(kManifest, "application/json").stallBeforeHead(gate));
    // A separate form owned by the test, so it can be destroyed while the rig's own form remains.
    auto form = std::make_unique<AddonInstallModel>();
    form->setEnv(&rig.env());
    form->setUrl(rig.addons.url("/manifest.json"));
    form->install();
    ASSERT_TRUE(rig.addons.server().waitForRequests(rig.addons.path("/manifest.json"), 1, 10s));
    form.reset(); // the settings section was left
    gate->open();
    // The install still reaches prefs after its form is gone.
    ASSERT_TRUE(waitUntil([&] { return !rig.prefs().installedAddons().empty(); }, 20s));
    EXPECT_EQ(rig.prefs().installedAddons().front().name, "Addon One");
    // A form built again meanwhile starts idle and can install on its own.
    EXPECT_FALSE(rig.form.checking());
}

// The program's objects go at its end with no turn of the event loop after them: the check's
// network client must not leave its manager's thread and open connection running while the
// process ends, whether the check ended after its form went or is still in flight then.
TEST(AddonInstallModel, AFormTornDownMidCheckLeavesNoNetworkThreadWhenTheProgramEnds)
{
    {
        // First case: the check finishes after its form has gone, and then the app goes without an
        // event-loop turn.
        AddonRig rig;
        auto gate = std::make_shared<HttpGate>();
        rig.addons.server().serve(rig.addons.path("/manifest.json"),
                                  HttpAnswer::bytes(kManifest, "application/json").stallBeforeHead(gate));
        auto form = std::make_unique<AddonInstallModel>();
        form->setEnv(&rig.env());
        form->setUrl(rig.addons.url("/manifest.json"));
        form->install();
        ASSERT_TRUE(rig.addons.server().waitForRequests(rig.addons.path("/manifest.json"), 1, 10s));
        form.reset();
        gate->open();
        ASSERT_TRUE(waitUntil([&] { return !rig.prefs().installedAddons().empty(); }, 20s));
        // The client's manager thread is still alive at this point.
        EXPECT_GE(networkThreads(), 1);
        rig.app.reset(); // the program's objects go; no turn of the event loop follows
        EXPECT_TRUE(networkThreadsGone()) << "the client's manager goes with the container";
    }
    {
        // Second case: the app goes while the request is still stalled at the server.
        AddonRig rig;
        auto gate = std::make_shared<HttpGate>();
        rig.addons.server().serve(rig.addons.path("/manifest.json"),
                                  HttpAnswer::bytes(kManifest, "application/json").stallBeforeHead(gate));
        auto form = std::make_unique<AddonInstallModel>();
        form->setEnv(&rig.env());
        form->setUrl(rig.addons.url("/manifest.json"));
        form->install();
        ASSERT_TRUE(rig.addons.server().waitForRequests(rig.addons.path("/manifest.json"), 1, 10s));
        form.reset();
        rig.app.reset();
        EXPECT_GE(networkThreads(), 1) << "the check in flight holds its manager";
        plat::HttpClient::endRequestsInFlight(); // as the process's end does
        EXPECT_TRUE(networkThreadsGone()) << "the check ended at the process's end and its manager went";
        spinFor(100ms); // nothing of the check is left to run
        // The gate opens only after the check has already ended.
        gate->open();
    }
}

TEST(AddonListModel, SwitchingAndRemovingChangeWhatStreamResolutionAsks)
{
    AddonRig rig;
    // A second local server, so each add-on's stream requests are counted separately.
    StremioServer two("127.0.0.1", "two");
    QAbstractItemModelTester tester(&rig.list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy emptied(&rig.list, &AddonListModel::emptyChanged);
    const StreamAddon one = rig.addons.addon("One");
    const StreamAddon other = two.addon("Two");
    rig.prefs().upsertAddon(one);
    rig.prefs().upsertAddon(other);
    EXPECT_EQ(rig.names(), (QStringList{"One", "Two"}));

    int lookups = 0;
    // Resolves one movie through the stream prefetcher and returns how many stream requests each
    // server saw for that id. Each call uses a new id, so the counts start from zero.
    const auto resolve = [&](const std::string& imdbId) {
        rig.addons.streams("movie", imdbId, streamList({}));
        two.streams("movie", imdbId, streamList({}));
        StreamRequest request;
        request.type = ContentType::movie;
        request.imdbId = QString::fromStdString(imdbId);
        request.title = "Film";
        bool delivered = false;
        // Kept in a local so the observation lasts while the test waits for delivery.
        auto handle = rig.env().streamPrefetcher().observe(request, {}, std::nullopt,
                                                           [&](const HlsStreamResolveResult&) { delivered = true; });
        EXPECT_TRUE(waitUntil([&] { return delivered; }, 20s));
        ++lookups;
        return std::pair{rig.addons.requestCount("movie", imdbId), two.requestCount("movie", imdbId)};
    };
    EXPECT_EQ(resolve("tt1000001"), (std::pair<std::size_t, std::size_t>{1, 1}));
    // Switched off, One gets no request. Switched back on with Two removed, only One is asked.
    rig.list.setEnabled(one.id, false);
    EXPECT_FALSE(rig.prefs().installedAddons().front().enabled);
    EXPECT_EQ(resolve("tt1000002"), (std::pair<std::size_t, std::size_t>{0, 1}));
    rig.list.setEnabled(one.id, true);
    rig.list.remove(other.id);
    EXPECT_EQ(rig.names(), (QStringList{"One"}));
    EXPECT_EQ(resolve("tt1000003"), (std::pair<std::size_t, std::size_t>{1, 0}));
    rig.list.remove(one.id);
    EXPECT_TRUE(rig.list.empty());
    EXPECT_EQ(emptied.size(), 2); // filled once, emptied once
    // Removing the last add-on also empties the environment's add-on set.
    EXPECT_TRUE(rig.env().streamAddons().empty());
    EXPECT_EQ(lookups, 3);
}
