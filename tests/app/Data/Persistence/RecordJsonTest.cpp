/*
 * Checks the JSON rules of three domain records and the format of a stored code hash. StreamAddon
 * decoding throws on wrong types, unknown kind spellings, missing required members and fractional
 * timestamps, yet accepts nulls and unknown keys; encoding leaves unset optionals out.
 * ProgressEntry keys come from the imdb id or, when it is empty, from the tmdb id, and non-finite
 * numbers come back as zero. ProfileRecord colours must be whole numbers that fit in 32 unsigned
 * bits, and CodeHash output names its scheme and iteration count and opens only for the code it
 * was made from.
 */
#include "app/Data/Persistence/CodeHash.h"
#include "app/Domain/ProfileRecord.h"
#include "app/Domain/ProgressEntry.h"
#include "app/Domain/StreamAddon.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <limits>

using namespace vezl;

TEST(StreamAddon, DecodingIsStrictAndEncodingLeavesOutAbsentMembers)
{
    struct Case {
        const char* json;
        bool ok;
    };
    // A null optional counts as absent and "extra" is ignored; updatedAt 7.0 passes as a whole
    // number while 1.5 fails. "M3U" fails because kind is matched exactly, and a missing or string
    // enabled, a number inside idPrefixes or a numeric id each reject the whole record.
    const Case cases[] = {
        {R"({"id":"a","name":"A","url":"https://x/manifest.json","kind":"stremio","enabled":true})", true},
        {R"({"id":"a","name":"A","url":"u","kind":"m3u","enabled":false,"idPrefixes":null,"updatedAt":null})", true},
        {R"({"id":"a","name":"A","url":"u","kind":"m3u","enabled":false,"updatedAt":7.0,"extra":1})", true},
        {R"({"id":"a","name":"A","url":"u","kind":"M3U","enabled":true})", false},
        {R"({"id":"a","name":"A","url":"u","kind":"m3u"})", false},
        {R"({"id":"a","name":"A","url":"u","kind":"m3u","enabled":"yes"})", false},
        {R"({"id":"a","name":"A","url":"u","kind":"m3u","enabled":true,"idPrefixes":["x",1]})", false},
        {R"({"id":"a","name":"A","url":"u","kind":"m3u","enabled":true,"updatedAt":1.5})", false},
        {R"({"id":7,"name":"A","url":"u","kind":"m3u","enabled":true})", false},
    };
    for (const auto& c : cases) {
        // Only nlohmann json exceptions count as a rejection; any other exception leaves the loop
        // and fails the test.
        bool decoded = true;
        try {
            (void)nlohmann::json::parse(c.json).get<StreamAddon>();
        } catch (const nlohmann::json::exception&) {
            decoded = false;
        }
        EXPECT_EQ(decoded, c.ok) << c.json;
    }

    StreamAddon addon{"a", "A", "u", StreamAddon::Kind::m3u, true, std::nullopt, std::nullopt};
    // Both optionals are nullopt here, so the encoder must drop their keys rather than write null.
    const nlohmann::json plain = addon;
    EXPECT_FALSE(plain.contains("idPrefixes"));
    EXPECT_FALSE(plain.contains("updatedAt"));
    addon.idPrefixes = QStringList{"atoons", "tt"};
    addon.updatedAt = 1767225600123;
    const nlohmann::json full = addon;
    // Comparing the whole record shows that both optionals are written and read back unchanged.
    EXPECT_EQ(full.get<StreamAddon>(), addon);
}

TEST(ProgressEntry, KeysAndARoundTripThatSurvivesNonFiniteNumbers)
{
    struct Case {
        QString imdb;
        std::optional<QString> tmdb;
        std::optional<std::int64_t> s, e;
        QString key;
    };
    // imdb plus season and episode gives "tt7654321:2:5", and the tmdb id is ignored while imdb is
    // set. An empty imdb falls back to "tmdb:" plus the tmdb id, which gives "tmdb:" when there is
    // none. A season without an episode adds no suffix.
    const Case cases[] = {
        {"tt1234567", std::nullopt, std::nullopt, std::nullopt, "tt1234567"},
        {"tt7654321", QString("99"), 2, 5, "tt7654321:2:5"},
        {"", QString("603"), std::nullopt, std::nullopt, "tmdb:603"},
        {"", std::nullopt, std::nullopt, std::nullopt, "tmdb:"},
        {"tt1", std::nullopt, 2, std::nullopt, "tt1"},
    };
    for (const auto& c : cases) EXPECT_EQ(progressKey(c.imdb, c.tmdb, c.s, c.e), c.key) << c.key.toStdString();

    ProgressEntry entry;
    entry.imdbId = "tt1";
    entry.type = "movie";
    // NaN and infinity have no JSON number form, so the encoder has to replace them with a value
    // that decodes.
    entry.progress = std::numeric_limits<double>::quiet_NaN();
    entry.duration = std::numeric_limits<double>::infinity();
    entry.updatedAt = 42;
    const nlohmann::json json = entry;
    // completed and season were never set, so they must not appear as keys.
    EXPECT_FALSE(json.contains("completed"));
    EXPECT_FALSE(json.contains("season"));
    // Without the guard JSON would hold null here and the whole history would stop decoding.
    const auto back = nlohmann::json::parse(json.dump()).get<ProgressEntry>();
    EXPECT_EQ(back.progress, 0.0);
    EXPECT_EQ(back.duration, 0.0);
}

TEST(ProfileRecord, ColourOutsideThe32BitRangeIsAnError)
{
    // %1 is QString::arg's placeholder, so each colour text reaches the parser exactly as written.
    const char* base = R"({"id":"you","name":"n","avatarSymbol":"s","isKids":false,"updatedAt":1,"colorHex":%1})";
    struct Case {
        const char* colour;
        bool ok;
    };
    // 0 and 4294967295 (2^32 - 1) are the accepted ends. -1 and 4294967296 fall just outside, and
    // 1.5 is not whole.
    for (const Case& c : {Case{"0", true}, Case{"4294967295", true}, Case{"-1", false}, Case{"4294967296", false},
                          Case{"1.5", false}}) {
        bool decoded = true;
        try {
            (void)nlohmann::json::parse(QString::fromLatin1(base).arg(QLatin1String(c.colour)).toStdString())
                .get<ProfileRecord>();
        } catch (const nlohmann::json::exception&) {
            decoded = false;
        }
        EXPECT_EQ(decoded, c.ok) << c.colour;
    }
}

TEST(CodeHash, StoresASaltedHashThatOnlyTheSameCodeOpens)
{
    // make takes the code and an iteration count. The prefix check and section('$', 3) below show
    // that the output is '$'-separated fields, starting with the scheme and the count.
    const QString stored = CodeHash::make("1234", 1000);
    EXPECT_TRUE(stored.startsWith("pbkdf2$1000$"));
    // The plain code must not appear as a field of the stored text.
    EXPECT_FALSE(stored.contains("1234$") || stored.endsWith("1234"));
    EXPECT_TRUE(CodeHash::isHash(stored));
    EXPECT_TRUE(CodeHash::verify("1234", stored));
    EXPECT_FALSE(CodeHash::verify("1235", stored));
    EXPECT_FALSE(CodeHash::verify("", stored));
    EXPECT_NE(CodeHash::make("1234", 1000), stored); // a fresh salt each time

    // Each must fail both isHash and verify: a bare code, a zero count, a non-numeric count, the
    // real hash with "!!" as its salt, and an unknown scheme.
    for (const QString& bad : {QString("1234"), QString("pbkdf2$0$AA==$AA=="), QString("pbkdf2$x$a$b"),
                               QString("pbkdf2$1000$!!$") + stored.section('$', 3), QString("sha1$1$a$b")}) {
        EXPECT_FALSE(CodeHash::isHash(bad)) << bad.toStdString();
        EXPECT_FALSE(CodeHash::verify("1234", bad)) << bad.toStdString();
    }
}
