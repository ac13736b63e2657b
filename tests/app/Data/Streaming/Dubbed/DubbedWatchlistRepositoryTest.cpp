/*
 * Checks that the dubbed watchlist repository keeps entries in a defaults store keyed by kind plus
 * id, lists them newest first by the fake clock's wall time, and writes and signals on each add or
 * remove. It also checks that stored values are read by strict rules. Each test builds a Fixture
 * whose temporary folder backs a fresh defaults store, so tests share no state. stored() parses
 * the raw bytes under the repository's key so they can be compared with expected JSON.
 */
#include "app/Data/Streaming/DubbedWatchlistRepository.h"

#include "platform/Dispatch/FakeClock.h"
#include "platform/Storage/Defaults.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>

using namespace vezl;
using namespace std::chrono_literals;

namespace {

// The store key as a QString, so tests can read the raw value and the sibling key formed by
// appending ".unreadable".
const QString kKey = QString::fromLatin1(DubbedWatchlistRepository::storeKey);

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<plat::Defaults> defaults =
        std::make_unique<plat::Defaults>(dir.path(), plat::Defaults::Domain::standard);
    // Wall time starts at 1,700,000,000,000 ms, so an entry added after two 5 ms advances records
    // addedAt 1700000000010, as the expected JSON shows.
    plat::FakeClock clock{plat::Clock::TimePoint{}, plat::Clock::WallTime(1'700'000'000'000ms)};

    std::unique_ptr<DubbedWatchlistRepository> repository()
    {
        return std::make_unique<DubbedWatchlistRepository>(*defaults, clock);
    }

    // Null JSON when the key holds nothing, whose size() is 0.
    nlohmann::json stored() const
    {
        const auto bytes = defaults->data(kKey);
        return bytes ? nlohmann::json::parse(bytes->toStdString()) : nlohmann::json();
    }
};

// Both entries share id "42" and differ only in kind, so together they show that an entry is keyed
// by kind and id, not by id alone.
const DubbedSeries tom{"tom-and-jerry", "42", QString::fromUtf8("توم وجيري"), DubbedKind::series};
const DubbedSeries film{"lion-king", "42", "Lion King", DubbedKind::movie};

} // namespace

TEST(DubbedWatchlistRepository, AddsRefreshesAndListsNewestFirst)
{
    Fixture f;
    auto list = f.repository();
    QSignalSpy changed(list.get(), &DubbedWatchlistRepository::entriesChanged);
    list->add(tom);
    f.clock.advance(5ms);
    list->add(film); // same id, another kind: its own entry
    // film was added 5 ms after tom, so it is listed first.
    EXPECT_EQ(list->sortedSeries(), (std::vector<DubbedSeries>{film, tom}));

    f.clock.advance(5ms);
    // Same kind and id as tom: add replaces that entry, taking the new title and slug and a fresh
    // addedAt 10 ms past the start, so it moves ahead of film.
    DubbedSeries renamed = tom;
    renamed.title = "Tom & Jerry";
    renamed.slug = "other-slug";
    list->add(renamed);
    EXPECT_EQ(list->sortedSeries(), (std::vector<DubbedSeries>{renamed, film}));
    // One signal per add, three in all, the replacing add included.
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(f.stored(), nlohmann::json::parse(R"({
        "series:42": {"slug": "other-slug", "id": "42", "title": "Tom & Jerry", "kind": "series", "addedAt": 1700000000010},
        "movie:42": {"slug": "lion-king", "id": "42", "title": "Lion King", "kind": "movie", "addedAt": 1700000000005}})"));

    // Flushing writes the first store's values to disk, so a second store opened over the same
    // folder stands for a later launch.
    f.defaults->flush();
    plat::Defaults nextLaunch(f.dir.path(), plat::Defaults::Domain::standard);
    DubbedWatchlistRepository reopened(nextLaunch, f.clock);
    EXPECT_EQ(reopened.sortedSeries(), (std::vector<DubbedSeries>{renamed, film}));
}

TEST(DubbedWatchlistRepository, RemovingAnAbsentItemStillWritesAndNotifies)
{
    Fixture f;
    auto list = f.repository();
    EXPECT_TRUE(list->sortedSeries().empty());
    QSignalSpy changed(list.get(), &DubbedWatchlistRepository::entriesChanged);
    // Removing from an empty list still writes an empty object and signals once.
    list->remove(tom);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(f.stored(), nlohmann::json::object());
    list->add(tom);
    list->remove(tom);
    EXPECT_FALSE(list->contains(tom));
    EXPECT_EQ(f.stored(), nlohmann::json::object());

    // The add and remove before this brought the count to 3, and setting the already empty map
    // adds none.
    list->setEntries({});
    EXPECT_EQ(changed.count(), 3) << "an equal map tells no observer";
}

TEST(DubbedWatchlistRepository, ReadsStoredValuesByTheirRules)
{
    // A single bad entry makes the whole value unreadable: the second case lists nothing, even
    // though its movie entry is complete.
    struct Case {
        const char* label;
        QByteArray stored;
        std::vector<DubbedSeries> series; // what is read, newest first
        // When true, the original bytes are expected under the ".unreadable" key once the
        // repository has written.
        bool unreadable;
    } cases[] = {
        {"another kind text reads as a series",
         R"({"film:9": {"slug": "s", "id": "9", "title": "T", "kind": "film", "addedAt": 3}})",
         {{"s", "9", "T", DubbedKind::series}},
         false},
        {"one entry without addedAt",
         R"({"movie:1": {"slug": "s", "id": "1", "title": "T", "kind": "movie", "addedAt": 1},
             "series:2": {"slug": "s", "id": "2", "title": "T", "kind": "series"}})",
         {},
         true},
        {"addedAt with a fraction",
         R"({"movie:1": {"slug": "s", "id": "1", "title": "T", "kind": "movie", "addedAt": 1.5}})",
         {},
         true},
        {"not JSON", "\x01\x02", {}, true},
        {"a list", "[]", {}, true},
    };
    // Each case gets its own fixture, and the raw bytes are set before the repository is built, so
    // construction reads them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Fixture f;
        f.defaults->setData(kKey, c.stored);
        auto list = f.repository();
        EXPECT_EQ(list->sortedSeries(), c.series);
        EXPECT_EQ(f.defaults->data(kKey), c.stored) << "reading never rewrites";
        // remove is the first write. For unreadable values, the old bytes are kept under the
        // ".unreadable" key at this point, and the main key then holds only the entries that were
        // read.
        list->remove(tom);
        EXPECT_EQ(f.defaults->data(kKey + ".unreadable"), c.unreadable ? std::optional(c.stored) : std::nullopt);
        EXPECT_EQ(f.stored().size(), c.series.size());
    }
}
