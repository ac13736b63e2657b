/*
 * Tests LiveFavoritesRepository against a real Defaults store in a temporary folder and a fake
 * clock. Each toggle adds or removes a channel by id and rewrites the whole JSON object under
 * storeKey. Listing is newest first by the stored addedAt, and a new repository on a reopened
 * store reads the same map back. A stored value that breaks the reading rules is not used, and the
 * first write moves the raw value to storeKey plus ".unreadable". Assigning an equal map emits no
 * entriesChanged.
 */
#include "app/Data/LiveTV/LiveFavoritesRepository.h"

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

// The Defaults key the repository reads and writes; tests inspect it directly and build the
// ".unreadable" side key from it.
const QString kKey = QString::fromLatin1(LiveFavoritesRepository::storeKey);

// Id and stream URL share one address built from the name, so two channels with the same name
// match as the same favourite.
LiveChannel channelNamed(const char* name)
{
    LiveChannel c;
    c.name = QString::fromUtf8(name);
    c.id = c.streamUrl = "https://cdn.example/" + c.name + ".m3u8";
    return c;
}

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<plat::Defaults> defaults =
        std::make_unique<plat::Defaults>(dir.path(), plat::Defaults::Domain::standard);
    // The wall time starts at a fixed millisecond value, which becomes the addedAt of the first
    // toggle (1700000000123 in the first test); the monotonic time starts at zero.
    plat::FakeClock clock{plat::Clock::TimePoint{}, plat::Clock::WallTime(1'700'000'000'123ms)};

    std::unique_ptr<LiveFavoritesRepository> repository()
    {
        return std::make_unique<LiveFavoritesRepository>(*defaults, clock);
    }

    // Parses the stored bytes; an absent key gives a null JSON, which differs from the empty
    // object written after the last removal.
    nlohmann::json stored() const
    {
        const auto bytes = defaults->data(kKey);
        return bytes ? nlohmann::json::parse(bytes->toStdString()) : nlohmann::json();
    }

    // The store as the next launch reads it.
    void reopen()
    {
        // Flushes pending writes first, so the replacement Defaults reads what was written from
        // the folder.
        defaults->flush();
        defaults = std::make_unique<plat::Defaults>(dir.path(), plat::Defaults::Domain::standard);
    }
};

} // namespace

TEST(LiveFavoritesRepository, TogglesAndWritesEveryTime)
{
    Fixture f;
    auto favorites = f.repository();
    QSignalSpy changed(favorites.get(), &LiveFavoritesRepository::entriesChanged);
    LiveChannel mbc = channelNamed("MBC 1");
    mbc.logoUrl = "https://img.example/mbc.png";
    mbc.userAgent = "UA/1";

    favorites->toggle(mbc);
    EXPECT_TRUE(favorites->isFavorite(mbc.id));
    // The record is keyed by id and stamped with the clock's wall time; fields left unset, such as
    // referer, are absent from it.
    EXPECT_EQ(f.stored(), nlohmann::json::parse(R"({"https://cdn.example/MBC 1.m3u8": {
        "id": "https://cdn.example/MBC 1.m3u8", "name": "MBC 1", "logoUrl": "https://img.example/mbc.png",
        "streamUrl": "https://cdn.example/MBC 1.m3u8", "userAgent": "UA/1", "addedAt": 1700000000123}})"));

    // Matched by id only: the same address under another name removes the favourite.
    LiveChannel renamed = mbc;
    renamed.name = "MBC One";
    favorites->toggle(renamed);
    EXPECT_FALSE(favorites->isFavorite(mbc.id));
    EXPECT_EQ(f.stored(), nlohmann::json::object());
    EXPECT_EQ(changed.count(), 2);
}

TEST(LiveFavoritesRepository, ListsNewestFirstAndSurvivesARestart)
{
    Fixture f;
    {
        auto favorites = f.repository();
        for (const char* name : {"First", "Second", "Third"}) {
            // Each toggle comes one second later, so addedAt grows and newest first gives Third,
            // Second, First.
            f.clock.advance(1s);
            favorites->toggle(channelNamed(name));
        }
        EXPECT_EQ(favorites->channels().front().name, "Third");
    }
    // The first repository is already gone, so the new one must rebuild the order from the stored
    // addedAt values alone.
    f.reopen();
    auto favorites = f.repository();
    const auto listed = favorites->channels();
    ASSERT_EQ(listed.size(), 3u);
    // The whole channel compares equal, so every field that was written is read back.
    EXPECT_EQ(listed[0], channelNamed("Third"));
    EXPECT_EQ(listed[1].name, "Second");
    EXPECT_EQ(listed[2].name, "First");
}

TEST(LiveFavoritesRepository, ReadsStoredValuesByTheirRules)
{
    struct Case {
        const char* label;
        QByteArray stored;
        std::size_t count; // favourites read; 0 with `unreadable` means the value was set aside
        bool unreadable;
    } cases[] = {
        {"optional keys missing or null",
         R"({"a":{"id":"a","name":"A","streamUrl":"https://h/a","addedAt":5,"group":null}})", 1, false},
        {"addedAt as a whole double", R"({"a":{"id":"a","name":"A","streamUrl":"https://h/a","addedAt":5.0}})", 1,
         false},
        {"addedAt missing", R"({"a":{"id":"a","name":"A","streamUrl":"https://h/a"},
                               "b":{"id":"b","name":"B","streamUrl":"https://h/b","addedAt":1}})",
         0, true},
        {"addedAt as text", R"({"a":{"id":"a","name":"A","streamUrl":"https://h/a","addedAt":"5"}})", 0, true},
        {"a logo that is a number", R"({"a":{"id":"a","name":"A","streamUrl":"https://h/a","addedAt":5,"logoUrl":3}})",
         0, true},
        {"not JSON", "{\"a\":", 0, true},
        {"an array", "[]", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Fixture f;
        // Seeds the raw value before the repository exists, so its constructor is what reads it.
        f.defaults->setData(kKey, c.stored);
        auto favorites = f.repository();
        // In the "addedAt missing" case one bad record discards the whole value: b is valid, yet
        // the count is 0.
        EXPECT_EQ(favorites->entries().size(), c.count);
        EXPECT_EQ(f.defaults->data(kKey), c.stored) << "reading never rewrites";

        favorites->toggle(channelNamed("New"));
        // The side key holds the raw value only when it was unreadable; a readable value is kept
        // in the new write instead, giving count + 1 entries.
        EXPECT_EQ(f.defaults->data(kKey + ".unreadable"), c.unreadable ? std::optional(c.stored) : std::nullopt);
        EXPECT_EQ(f.stored().size(), c.count + 1);
    }
}

TEST(LiveFavoritesRepository, AValueOfAnotherKindIsKeptAside)
{
    Fixture f;
    // A string where bytes are expected is also unreadable; the side key keeps it as a string,
    // read back with string().
    f.defaults->setString(kKey, "not bytes");
    auto favorites = f.repository();
    EXPECT_TRUE(favorites->entries().empty());
    favorites->toggle(channelNamed("A"));
    EXPECT_EQ(f.defaults->string(kKey + ".unreadable"), QString("not bytes"));
    EXPECT_EQ(f.stored().size(), 1u);
}

TEST(LiveFavoritesRepository, SettingAnEqualMapTellsNoObserver)
{
    Fixture f;
    auto favorites = f.repository();
    favorites->toggle(channelNamed("A"));
    QSignalSpy changed(favorites.get(), &LiveFavoritesRepository::entriesChanged);
    // Re-assigning the current map compares equal and emits nothing; the empty map differs and
    // emits once.
    favorites->setEntries(favorites->entries());
    EXPECT_EQ(changed.count(), 0);
    favorites->setEntries({});
    EXPECT_EQ(changed.count(), 1);
}
