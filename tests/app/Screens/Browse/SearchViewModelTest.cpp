// The search section's model over the real catalogue repository and a loopback catalogue; the
// 300 ms pause runs on a fake scheduler, the catalogue on real loopback time.
#include "app/Screens/Browse/SearchViewModel.h"

#include "tests/app/Screens/Browse/BrowseScreensRig.h"

#include "platform/Dispatch/FakeScheduler.h"

#include <gtest/gtest.h>

#include <QTest>

#include <QSignalSpy>
#include <QUrlQuery>

namespace vezl::test {
namespace {

using namespace std::chrono_literals;

// The titles the catalogue can answer with. The test below expects the sixth entry, built with
// extra fields, never to be shown because it has no poster.
const std::vector<CatalogueTitle> kShelf = {
    {1, false, "The Matrix"},
    {2, false, "Matrix Reloaded"},
    {3, true, "Dark Matter"},
    {4, false, "الرسالة"},
    {5, true, "رسالة Matrix"},
    {6, false, "Matrix Without Poster", true, "", {18}, false},
};

struct SearchRig : BrowseScreensRig {
    plat::FakeScheduler pause;
    // Held by pointer so a test can destroy the model in the middle of a search.
    std::unique_ptr<SearchViewModel> model = std::make_unique<SearchViewModel>();

    SearchRig()
    {
        // The scheduler must be set before the app, so the 300 ms pause runs on the fake clock and
        // only moves when `wait` is called.
        model->setScheduler(pause);
        model->setApp(app.get());
    }

    // Lets the search task start and reach its pause.
    void settle() { QTest::qWait(30); }
    void type(const QString& text)
    {
        model->setQuery(text);
        settle();
    }
    // Moves only the fake pause clock; loopback answers still take real time.
    void wait(std::chrono::milliseconds span)
    {
        pause.advance(span);
        settle();
    }
    // The decoded query text of each multi-search request, in the order they were sent.
    std::vector<QString> searched() const
    {
        std::vector<QString> out;
        for (const auto& r : http.requests("/3/search/multi")) {
            out.push_back(QUrlQuery(QString::fromStdString(r.query)).queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded));
        }
        return out;
    }
    std::vector<QString> shown() const
    {
        std::vector<QString> out;
        for (const auto& item : model->results()->items()) out.push_back(item.id());
        return out;
    }
};

TEST(SearchViewModel, AsksOnceThreeHundredMillisecondsAfterTheLastEdit)
{
    SearchRig rig;
    rig.catalogue.search(kShelf);
    rig.type(QStringLiteral("m"));
    // One letter is below the two-character minimum, so no search is scheduled and nothing loads.
    EXPECT_FALSE(rig.model->loading()) << "one letter starts nothing";
    rig.type(QStringLiteral("ma"));
    EXPECT_TRUE(rig.model->loading()) << "the indicator shows at once";
    rig.wait(200ms);
    // This edit comes 200 ms in and restarts the pause. Nothing is sent 299 ms after it; one more
    // millisecond sends "mat".
    rig.type(QStringLiteral("mat"));
    rig.wait(299ms);
    EXPECT_TRUE(rig.searched().empty());
    rig.wait(1ms);
    ASSERT_TRUE(waitUntil([&] { return !rig.model->loading(); }, std::chrono::milliseconds(20000)));
    EXPECT_EQ(rig.searched(), std::vector<QString>{QStringLiteral("mat")});
    // Titles without a poster never show.
    EXPECT_EQ(rig.shown(), (std::vector<QString>{"movie:1", "movie:2", "tv:3", "tv:5"}));
}

TEST(SearchViewModel, TrimmedTextIsAskedAndShortTextClearsTheResults)
{
    SearchRig rig;
    rig.catalogue.search(kShelf);
    // Surrounding spaces and the newline are trimmed before the text is sent.
    rig.type(QStringLiteral("  رسالة \n"));
    rig.wait(300ms);
    ASSERT_TRUE(waitUntil([&] { return !rig.model->loading(); }, std::chrono::milliseconds(20000)));
    EXPECT_EQ(rig.searched(), std::vector<QString>{QStringLiteral("رسالة")});
    EXPECT_EQ(rig.shown(), (std::vector<QString>{"movie:4", "tv:5"}));
    // The previous results stay while the next search waits.
    rig.type(QStringLiteral("Matrix رسالة"));
    EXPECT_EQ(rig.shown().size(), 2u);
    EXPECT_TRUE(rig.model->loading());
    // One letter and a space: one character once trimmed, so no search and no results.
    rig.type(QStringLiteral("x "));
    EXPECT_TRUE(rig.shown().empty());
    EXPECT_FALSE(rig.model->loading());
    rig.wait(1s);
    EXPECT_EQ(rig.searched().size(), 1u);
}

TEST(SearchViewModel, TheTwoCharacterMinimumCountsCharactersAsAReaderSeesThem)
{
    // One character that takes two UTF-16 units (an emoji, a letter with a combining mark, an
    // Arabic letter with its vowel mark) is one character; two of them are two.
    const struct {
        QString typed;
        bool searches;
    } cases[] = {
        {QStringLiteral("😀"), false},   {QStringLiteral("e\u0301"), false}, {QStringLiteral("\u0628\u064E"), false},
        {QStringLiteral(" 😀 "), false}, {QStringLiteral("😀😀"), true},       {QStringLiteral("e\u0301e"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        SearchRig rig;
        rig.catalogue.search(kShelf);
        rig.type(c.typed);
        EXPECT_EQ(rig.model->loading(), c.searches);
        // queryLongEnough counts the untrimmed text, while the search uses the trimmed text. So "
        // 😀 " is long enough, yet it starts no search.
        EXPECT_EQ(rig.model->queryLongEnough(), c.searches || c.typed.startsWith(u' '));
        rig.wait(300ms);
        ASSERT_TRUE(waitUntil([&] { return !rig.model->loading(); }, std::chrono::milliseconds(20000)));
        EXPECT_EQ(rig.searched().size(), c.searches ? 1u : 0u);
    }
}

TEST(SearchViewModel, OnlyTheNewestSearchWritesResultsAndLoading)
{
    // The first query fails after the second was typed, while the second is still on its way:
    // loading stays on and no failure is reported; then the second arrives.
    SearchRig rig;
    // "old" fails with a 404 after 400 ms; any other query answers with the first shelf title
    // after 800 ms.
    rig.http.handle("/3/search/multi", [&](const HttpRequestRecord& request) {
        const QString q = QUrlQuery(QString::fromStdString(request.query)).queryItemValue(QStringLiteral("query"));
        if (q == QStringLiteral("old")) {
            auto failure = HttpAnswer::status(404, "{\"status_code\":34}", "application/json");
            failure.stallBeforeHead(400ms);
            return failure;
        }
        auto answer = HttpAnswer::bytes(rig.catalogue.listPage({kShelf[0]}), "application/json");
        answer.stallBeforeHead(800ms);
        return answer;
    });
    QSignalSpy loadingSpy(rig.model.get(), &SearchViewModel::loadingChanged);
    rig.type(QStringLiteral("old"));
    rig.wait(300ms);
    ASSERT_TRUE(waitUntil([&] { return rig.searched().size() == 1; }, std::chrono::milliseconds(20000)));
    rig.type(QStringLiteral("new"));
    rig.wait(300ms);
    ASSERT_TRUE(waitUntil([&] { return rig.searched().size() == 2; }, std::chrono::milliseconds(20000)));
    // 500 ms is past the old failure at 400 ms but short of the new answer at 800 ms.
    QTest::qWait(500);
    EXPECT_TRUE(rig.model->loading()) << "the superseded failure leaves loading to the newer search";
    EXPECT_FALSE(rig.model->errorMessage().has_value());
    ASSERT_TRUE(waitUntil([&] { return !rig.model->loading(); }, std::chrono::milliseconds(20000)));
    EXPECT_EQ(rig.shown(), std::vector<QString>{"movie:1"});
    // Loading is switched on once and off once over both searches.
    EXPECT_EQ(loadingSpy.count(), 2);
}

TEST(SearchViewModel, AFailedSearchSaysSoAndKeepsEarlierResults)
{
    SearchRig rig;
    rig.catalogue.searchFails();
    rig.type(QStringLiteral("matrix"));
    rig.wait(300ms);
    ASSERT_TRUE(waitUntil([&] { return !rig.model->loading(); }, std::chrono::milliseconds(20000)));
    EXPECT_EQ(rig.model->errorMessage(), SearchViewModel::failureText);
    EXPECT_TRUE(rig.shown().empty());

    // A second rig whose earlier "dark" results (tv:3) must still be shown after a later search
    // fails.
    SearchRig earlier;
    earlier.catalogue.search(kShelf);
    earlier.type(QStringLiteral("dark"));
    earlier.wait(300ms);
    ASSERT_TRUE(waitUntil([&] { return !earlier.model->loading(); }, std::chrono::milliseconds(20000)));
    // Every search from now on answers with a 404.
    earlier.http.serve("/3/search/multi", HttpAnswer::status(404, "{}", "application/json"));
    earlier.type(QStringLiteral("darker"));
    earlier.wait(300ms);
    ASSERT_TRUE(waitUntil([&] { return !earlier.model->loading(); }, std::chrono::milliseconds(20000)));
    EXPECT_EQ(earlier.model->errorMessage(), SearchViewModel::failureText);
    EXPECT_EQ(earlier.shown(), std::vector<QString>{"tv:3"});
}

TEST(SearchViewModel, APickIsRecordedAsTypedAndARecentSearchRunsWithoutReordering)
{
    SearchRig rig;
    rig.catalogue.search(kShelf);
    auto& prefs = rig.env().prefs();
    prefs.setRecentSearches({QStringLiteral("dark"), QStringLiteral("Matrix")});
    QSignalSpy chosen(rig.model.get(), &SearchViewModel::itemChosen);
    // Running a recent search fills in the query and goes through the same 300 ms pause.
    rig.model->runRecent(QStringLiteral("Matrix"));
    rig.settle();
    EXPECT_EQ(rig.model->query(), QStringLiteral("Matrix"));
    rig.wait(300ms);
    ASSERT_TRUE(waitUntil([&] { return !rig.model->loading() && !rig.shown().empty(); }, std::chrono::milliseconds(20000)));
    EXPECT_EQ(prefs.recentSearches(), (QStringList{"dark", "Matrix"})) << "running it again does not reorder";
    // The "Matrix" results are movie:1, movie:2, tv:5, so index 2 is series 5. The pick moves
    // "Matrix" to the front of the recent list.
    rig.model->pick(2);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].toDouble(), 5.0);
    EXPECT_EQ(chosen[0][1].toString(), QStringLiteral("tv"));
    EXPECT_EQ(prefs.recentSearches(), (QStringList{"Matrix", "dark"}));
    rig.type(QStringLiteral(" the matrix "));
    rig.wait(300ms);
    ASSERT_TRUE(waitUntil([&] { return !rig.model->loading(); }, std::chrono::milliseconds(20000)));
    rig.model->pick(0);
    // The picked search was typed with spaces around it and is recorded trimmed.
    EXPECT_EQ(prefs.recentSearches(), (QStringList{"the matrix", "Matrix", "dark"})) << "the store trims it";
}

TEST(SearchViewModel, AModelDestroyedMidSearchIsLeftAlone)
{
    SearchRig rig;
    rig.catalogue.search(kShelf, 300ms);
    rig.type(QStringLiteral("matrix"));
    rig.wait(300ms);
    ASSERT_TRUE(waitUntil([&] { return rig.searched().size() == 1; }, std::chrono::milliseconds(20000)));
    // The model is destroyed while its answer is still pending. The real wait lets that answer
    // arrive, and advancing the pause afterwards makes any scheduled step run with the model gone.
    rig.model.reset();
    QTest::qWait(500);
    rig.pause.advance(1s);
}

} // namespace
} // namespace vezl::test
