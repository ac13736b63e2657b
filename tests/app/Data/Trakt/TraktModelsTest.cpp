/*
 * Checks the Trakt JSON layer: parsing and formatting of dates, decoding of answer documents into
 * models, and encoding of request bodies. The local decode helper parses text with nlohmann and
 * hands the tree to TraktJsonReader::document, so every decode case here goes through that one
 * reader and its TraktDecodeError. The date cases pin which ISO 8601 forms are accepted and that
 * times keep millisecond precision. The model cases pin which members may be absent or null, how
 * numbers are checked, and that unset optionals are left out of encoded bodies.
 */
#include "app/Data/Trakt/TraktDecodeError.h"
#include "app/Data/Trakt/TraktHistoryItem.h"
#include "app/Data/Trakt/TraktDeviceCode.h"
#include "app/Data/Trakt/TraktJson.h"
#include "app/Data/Trakt/TraktJsonReader.h"
#include "app/Data/Trakt/TraktLastActivities.h"
#include "app/Data/Trakt/TraktScrobbleBody.h"
#include "app/Data/Trakt/TraktSyncItems.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace vezl;
using nlohmann::json;

namespace {

// Parses the text before decoding, so the input must be valid JSON; each string passed here is, so
// only the reader can throw.
template <typename T>
T decode(const char* text)
{
    return TraktJsonReader::document<T>(json::parse(text));
}

} // namespace

TEST(TraktJson, DateForms)
{
    const auto fractional = TraktJson::parseDate("2024-03-05T10:20:30.123Z");
    const auto plain = TraktJson::parseDate("2024-03-05T10:20:30Z");
    ASSERT_TRUE(fractional && plain);
    // Fractional digits are kept to the millisecond: .123 puts the two parsed times exactly 123 ms
    // apart.
    EXPECT_EQ(traktTimeMs(*fractional) - traktTimeMs(*plain), 123);
    EXPECT_EQ(TraktJson::formatDate(*fractional), "2024-03-05T10:20:30.123Z");
    // An offset is applied, not dropped: 12:20:30 at +02:00 is 10:20:30 UTC, the same instant as
    // the plain form.
    EXPECT_EQ(TraktJson::parseDate("2024-03-05T12:20:30+02:00"), plain);
    // Nine fractional digits reduce to the same millisecond time as .123.
    EXPECT_EQ(TraktJson::parseDate("2024-03-05T10:20:30.123456789Z"), fractional);
    // Formatting writes three fractional digits, so 500 ms after the epoch comes out as .500.
    EXPECT_EQ(TraktJson::formatDate(traktTimeFromMs(500)), "1970-01-01T00:00:00.500Z");

    // Rejected forms: a date alone, no seconds, no zone, February 30, a space separator, hour 24,
    // an empty fraction, trailing text, the empty string, the basic form without separators, and
    // lower-case t and z.
    for (const char* bad : {"2024-03-05", "2024-03-05T10:20Z", "2024-03-05T10:20:30", "2024-02-30T00:00:00Z",
                            "2024-03-05 10:20:30Z", "2024-03-05T24:00:00Z", "2024-03-05T10:20:30.Z",
                            "2024-03-05T10:20:30Zjunk", "", "20240305T102030Z", "2024-03-05t10:20:30z"}) {
        EXPECT_FALSE(TraktJson::parseDate(bad)) << bad;
    }
}

TEST(TraktJson, RoundTripToTheMillisecond)
{
    // Covers the epoch, both edges of the first second, a recent time and a large value ending in
    // 999; format then parse must give back the same millisecond.
    for (std::int64_t ms : {0ll, 1ll, 999ll, 1'700'000'000'123ll, 4'102'444'799'999ll}) {
        const auto text = TraktJson::formatDate(traktTimeFromMs(ms));
        EXPECT_EQ(TraktJson::parseDate(text), traktTimeFromMs(ms)) << text;
    }
}

TEST(TraktModels, OptionalAndRequiredMembers)
{
    // watched_at is optional: leaving it out gives an empty watchedAt, and nested ids still decode
    // through movie.
    const auto item = decode<TraktHistoryItem>(R"({"type":"movie","id":5,"movie":{"ids":{"tmdb":7}}})");
    EXPECT_FALSE(item.watchedAt);
    EXPECT_EQ(item.movie->ids.tmdb, 7);
    // An explicit null counts as absent rather than as a type error.
    EXPECT_FALSE(decode<TraktHistoryItem>(R"({"type":"movie","watched_at":null})").watchedAt);
    // type is required: a document without it fails even though its watched_at is valid.
    EXPECT_THROW(decode<TraktHistoryItem>(R"({"watched_at":"2024-01-01T00:00:00Z"})"), TraktDecodeError);
    // These four device-code members are not enough; a required one is missing, so decoding fails.
    EXPECT_THROW(
        decode<TraktDeviceCode>(R"({"device_code":"d","user_code":"u","verification_url":"v","expires_in":600})"),
        TraktDecodeError);
    // Integer members refuse a fractional number but accept a whole number written as a float, so
    // 7.0 gives id 7.
    EXPECT_THROW(decode<TraktHistoryItem>(R"({"type":"movie","id":1.5})"), TraktDecodeError);
    EXPECT_EQ(decode<TraktHistoryItem>(R"({"type":"movie","id":7.0})").id, 7);
    // Keys already in camel case match too.
    EXPECT_TRUE(decode<TraktHistoryItem>(R"({"type":"movie","watchedAt":"2024-01-01T00:00:00Z"})").watchedAt);
}

TEST(TraktModels, CalendarDateFailsTheWholeAnswer)
{
    // The error text must carry both the bad value and the dotted path to the member, and one bad
    // nested date fails the whole document.
    try {
        decode<TraktLastActivities>(R"({"movies":{"watched_at":"2024-01-01"}})");
        FAIL() << "decoded";
    } catch (const TraktDecodeError& e) {
        EXPECT_NE(std::string(e.what()).find("Unparseable Trakt date: 2024-01-01"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("movies.watched_at"), std::string::npos) << e.what();
    }
}

TEST(TraktModels, WrittenBodiesLeaveAbsentMembersOut)
{
    // An engaged but empty episodes vector is written as an empty array, while unset members and
    // ids are left out.
    TraktSyncItems items;
    items.movies = std::vector<TraktSyncMovie>{
        {TraktIds{std::nullopt, std::nullopt, QStringLiteral("tt1"), std::nullopt}, std::nullopt}};
    items.episodes = std::vector<TraktSyncEpisode>{};
    EXPECT_EQ(items.encode(), json::parse(R"({"movies":[{"ids":{"imdb":"tt1"}}],"episodes":[]})"));

    // Season episodes carry watched_at formatted to the millisecond: 1500 ms becomes
    // 00:00:01.500Z.
    TraktSyncShow show{TraktIds{std::nullopt, std::nullopt, std::nullopt, 9},
                       std::vector<TraktSyncShow::Season>{
                           {2, std::vector<TraktSyncShow::Season::Episode>{{5, traktTimeFromMs(1500)}}}}};
    EXPECT_EQ(show.encode(), json::parse(R"({"ids":{"tmdb":9},"seasons":[{"number":2,"episodes":[
                                 {"number":5,"watched_at":"1970-01-01T00:00:01.500Z"}]}]})"));

    TraktScrobbleBody body;
    body.show = TraktScrobbleBody::MediaRef{TraktIds{std::nullopt, std::nullopt, QStringLiteral("tt2"), 3}};
    // An EpisodeRef with season and number but no ids writes only season and number.
    body.episode = TraktScrobbleBody::EpisodeRef{1, 2, std::nullopt};
    body.progress = 42.5;
    EXPECT_EQ(body.encode(), json::parse(R"({"show":{"ids":{"imdb":"tt2","tmdb":3}},
                                             "episode":{"season":1,"number":2},"progress":42.5})"));
}

TEST(TraktModels, MalformedInputNeverCrashes)
{
    // Cases: non-object roots, a number for type, movie as an array, null ids, and a string
    // season; each must end in TraktDecodeError.
    for (const char* text : {"[]", "1", "null", R"({"type":7})", R"({"type":"movie","movie":[]})",
                             R"({"type":"movie","movie":{"ids":null}})", R"({"type":"x","episode":{"season":"1"}})"}) {
        EXPECT_THROW(decode<TraktHistoryItem>(text), TraktDecodeError) << text;
    }
}
