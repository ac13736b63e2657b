#include "app/Screens/Kids/KidsViewModel.h"

#include "platform/Dispatch/FakeScheduler.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TaskOutcome.h"
#include "tests/support/TestHttpServer.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace vezl;
using namespace std::chrono_literals;
using vezl::test::HttpAnswer;
using vezl::test::HttpGate;
using vezl::test::spinFor;
using vezl::test::startCapture;
using vezl::test::waitUntil;

namespace {

// A catalogue page as the dubbed service sends it: entries "id:title", a "!" marking a film.
std::string itemsJson(const std::vector<std::string>& entries)
{
    std::string out = R"({"items": [)";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& e = entries[i];
        const bool film = !e.empty() && e.back() == '!';
        const std::string id = film ? e.substr(0, e.size() - 1) : e;
        if (i) out += ", ";
        out += R"({"slug": "s-)" + id + R"(", "id": ")" + id + R"(", "title": "كرتون )" + id + R"(", "kind": ")" +
               (film ? "movie" : "series") + "\"}";
    }
    return out + "]}";
}

HttpAnswer page(const std::vector<std::string>& entries)
{
    return HttpAnswer::bytes(itemsJson(entries), "application/json");
}

std::string catalogPath(const char* category, int number)
{
    return "/dubbed/catalog?cat=" + std::string(category) + "&page=" + std::to_string(number);
}

std::vector<std::string> ids(const std::vector<DubbedSeries>& list)
{
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.id.toStdString());
    return out;
}

struct KidsRig {
    test::TestHttpServer server;
    plat::FakeScheduler clock;
    std::unique_ptr<ArabicToonsResolver> resolver;
    std::unique_ptr<KidsViewModel> model;

    KidsRig()
    {
        auto options = ArabicToonsResolver::defaultHttpOptions();
        options.idleTimeout = 10s;
        resolver = std::make_unique<ArabicToonsResolver>(QString::fromStdString(server.origin()), options);
        model = std::make_unique<KidsViewModel>(*resolver, KidsViewModel::Environment{&clock, 300ms});
    }

    std::size_t catalogRequests(const char* category, int number) const
    {
        std::size_t n = 0;
        for (const auto& r : server.requests("/dubbed/catalog")) {
            const QUrlQuery q(QString::fromStdString(r.query));
            n += q.queryItemValue("cat") == category && q.queryItemValue("page") == QString::number(number);
        }
        return n;
    }

    bool loadNext()
    {
        auto outcome = startCapture(model->loadNext());
        return waitUntil([&] { return outcome->done; }, 20s);
    }
};

} // namespace

// Pages are added in order, each in one pass against the whole list: an id already listed and a
// repeat within the page are both dropped; a page that adds nothing still moves the paging on;
// an empty page (or a failed one) ends it.
TEST(KidsViewModel, PagesAddOnlyNewIdsAndAnEmptyOrFailedPageEndsThePaging)
{
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> pages; // pages 1.. of "cartoon"; past them an empty page
        bool lastFails;                              // the page after them fails instead
        std::vector<std::string> expected;
        std::int64_t pagesAsked;
    };
    const std::vector<Case> cases = {
        {"repeats within and across pages", {{"a", "b", "a", "c"}, {"b", "d", "d"}}, false, {"a", "b", "c", "d"}, 3},
        {"a page of known ids adds nothing and paging goes on", {{"a", "b"}, {"b", "a"}, {"e"}}, false, {"a", "b", "e"}, 4},
        {"an empty first page", {}, false, {}, 1},
        {"a failed page ends like an empty one", {{"a"}}, true, {"a"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KidsRig rig;
        for (std::size_t i = 0; i < c.pages.size(); ++i) rig.server.serve(catalogPath("cartoon", int(i) + 1), page(c.pages[i]));
        const int after = int(c.pages.size()) + 1;
        rig.server.serve(catalogPath("cartoon", after), c.lastFails ? HttpAnswer::status(500) : page({}));
        rig.server.serve(catalogPath("cartoon", after + 1), page({"never"}));

        for (int i = 0; i < after + 2; ++i) ASSERT_TRUE(rig.loadNext());
        EXPECT_EQ(ids(rig.model->series()), c.expected);
        EXPECT_EQ(rig.model->page(), c.pagesAsked);
        EXPECT_TRUE(rig.model->reachedEnd());
        EXPECT_FALSE(rig.model->loading());
        EXPECT_EQ(rig.catalogRequests("cartoon", after + 1), 0u) << "nothing is asked past the end";
    }
}

// The last tile coming on screen asks for the next page once, however often it appears while
// that page is in flight; other tiles and search results ask for nothing.
TEST(KidsViewModel, TheLastTileAsksForTheNextPageOnce)
{
    KidsRig rig;
    rig.server.serve(catalogPath("cartoon", 1), page({"a", "b", "c"}));
    auto gate = std::make_shared<HttpGate>();
    rig.server.serve(catalogPath("cartoon", 2), page({"d"}).stallBeforeHead(gate));
    ASSERT_TRUE(rig.loadNext());

    rig.model->itemAppeared(1);
    rig.model->itemAppeared(2);
    ASSERT_TRUE(rig.server.waitForRequests("/dubbed/catalog", 2));
    rig.model->itemAppeared(2);
    rig.model->itemAppeared(2);
    spinFor(150ms);
    EXPECT_TRUE(rig.model->loading());
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return !rig.model->loading(); }));
    EXPECT_EQ(rig.catalogRequests("cartoon", 2), 1u);
    EXPECT_EQ(ids(rig.model->series()), (std::vector<std::string>{"a", "b", "c", "d"}));

    rig.model->setQuery("ab");
    rig.model->itemAppeared(3);
    spinFor(150ms);
    EXPECT_EQ(rig.catalogRequests("cartoon", 3), 0u) << "search results never page";
}

// A chip pressed while a page of the other category is loading: the new category's first page
// is asked for at once and fills the list; the old answer, arriving later, is dropped.
TEST(KidsViewModel, AChipPressedWhileAPageLoadsDropsTheStaleAnswerAndLoadsTheNewCategory)
{
    KidsRig rig;
    auto gate = std::make_shared<HttpGate>();
    rig.server.serve(catalogPath("cartoon", 1), page({"c1", "c2"}).stallBeforeHead(gate));
    rig.server.serve(catalogPath("movies", 1), page({"m1!", "m2!"}));
    auto first = startCapture(rig.model->reload());
    ASSERT_TRUE(rig.server.waitForRequests("/dubbed/catalog", 1));

    rig.model->selectCategory(DubbedCategory::movies);
    EXPECT_TRUE(rig.model->series().empty());
    ASSERT_TRUE(waitUntil([&] { return rig.catalogRequests("movies", 1) == 1 && !rig.model->loading(); }));
    EXPECT_EQ(ids(rig.model->series()), (std::vector<std::string>{"m1", "m2"}));
    EXPECT_EQ(rig.model->series().front().kind, DubbedKind::movie);

    gate->open();
    ASSERT_TRUE(waitUntil([&] { return first->done; }));
    spinFor(200ms);
    EXPECT_EQ(rig.model->category(), DubbedCategory::movies);
    EXPECT_EQ(ids(rig.model->series()), (std::vector<std::string>{"m1", "m2"}));
    EXPECT_EQ(rig.model->page(), 1);

    // The current chip again: nothing happens.
    rig.model->selectCategory(DubbedCategory::movies);
    spinFor(150ms);
    EXPECT_EQ(rig.catalogRequests("movies", 1), 1u);
}

// Typing: one character (a letter with marks counts once) searches nothing; a second starts a
// search 300 ms later; a third within those 300 ms replaces it. Clearing the field cancels a
// pending search and shows the list again; an answer overtaken by a newer change is dropped.
TEST(KidsViewModel, SearchWaitsForAPauseAndTwoCharactersAndDropsOvertakenAnswers)
{
    KidsRig rig;
    rig.server.serve("/dubbed/search", page({"t1", "t2"}));
    const auto searches = [&] { return rig.server.requests("/dubbed/search"); };

    rig.model->setQuery(QString::fromUtf8("تُ"));
    EXPECT_TRUE(rig.model->isSearching());
    EXPECT_FALSE(rig.model->searching());
    rig.clock.advance(400ms);
    spinFor(100ms);
    EXPECT_TRUE(searches().empty());

    rig.model->setQuery(QString::fromUtf8("تُو"));
    EXPECT_TRUE(rig.model->searching());
    spinFor(50ms);
    rig.clock.advance(299ms);
    spinFor(100ms);
    EXPECT_TRUE(searches().empty()) << "not before the pause";
    rig.model->setQuery(QString::fromUtf8("تُوم"));
    spinFor(50ms);
    rig.clock.advance(299ms);
    spinFor(100ms);
    EXPECT_TRUE(searches().empty()) << "the third character started the pause again";
    rig.clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return !rig.model->searching(); }));
    ASSERT_EQ(searches().size(), 1u);
    EXPECT_EQ(QUrlQuery(QString::fromStdString(searches()[0].query)).queryItemValue("q", QUrl::FullyDecoded),
              QString::fromUtf8("تُوم"));
    EXPECT_EQ(ids(rig.model->searchResults()), (std::vector<std::string>{"t1", "t2"}));

    // Cleared during the pause: no request, the list shows again at once.
    rig.model->setQuery("jerry");
    spinFor(50ms);
    rig.model->setQuery("");
    EXPECT_FALSE(rig.model->isSearching());
    EXPECT_FALSE(rig.model->searching());
    EXPECT_TRUE(rig.model->searchResults().empty());
    rig.clock.advance(1s);
    spinFor(150ms);
    EXPECT_EQ(searches().size(), 1u);

    // An answer overtaken by a newer change is dropped.
    auto gate = std::make_shared<HttpGate>();
    rig.server.serve("/dubbed/search", page({"old"}).stallBeforeHead(gate));
    rig.model->setQuery("old query");
    spinFor(50ms);
    rig.clock.advance(300ms);
    ASSERT_TRUE(rig.server.waitForRequests("/dubbed/search", 2));
    rig.server.serve("/dubbed/search", page({"new"}));
    rig.model->setQuery("new query");
    gate->open();
    spinFor(200ms);
    EXPECT_TRUE(rig.model->searchResults().empty()) << "the overtaken answer is not shown";
    rig.clock.advance(300ms);
    ASSERT_TRUE(waitUntil([&] { return !rig.model->searching(); }));
    EXPECT_EQ(ids(rig.model->searchResults()), (std::vector<std::string>{"new"}));
}

// A model gone while its page and its search are in flight (the tab left) is never touched.
TEST(KidsViewModel, AModelGoneMidRequestIsNeverTouched)
{
    KidsRig rig;
    auto gate = std::make_shared<HttpGate>();
    rig.server.serve(catalogPath("cartoon", 1), page({"a"}).stallBeforeHead(gate));
    rig.server.serve("/dubbed/search", page({"b"}).stallBeforeHead(gate));
    auto load = startCapture(rig.model->reload());
    rig.model->setQuery("tom");
    spinFor(50ms);
    rig.clock.advance(300ms);
    ASSERT_TRUE(rig.server.waitForRequests("/dubbed/search", 1));
    rig.model.reset();
    gate->open();
    EXPECT_TRUE(waitUntil([&] { return load->done; }));
    spinFor(200ms);
}
