/*
 * Checks IPTVRepository::curate, which sorts a flat channel list into titled rails. The helpers
 * build channels from a name, an optional country and an optional group. The curated result is
 * reduced to rail titles and channel names, so a whole layout compares with one EXPECT_EQ and
 * prints readably when it fails. A table test covers which rail a channel lands in or is kept out
 * of, and one test pins the order inside the first rail. Another runs a parsed playlist through
 * curation end to end, and a last one holds lowercasedNames to QString::toLower.
 */
#include "app/Data/LiveTV/IPTVRepository.h"

#include <QString>

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

using namespace vezl;

namespace {

LiveChannel channel(const char* name, std::optional<const char*> country = std::nullopt,
                    std::optional<const char*> group = std::nullopt)
{
    LiveChannel c;
    c.name = QString::fromUtf8(name);
    c.id = c.streamUrl =
        "https://cdn.example/" + c.name + "/" + (country ? *country : "-") + "/" + (group ? *group : "-");
    // Country and group are assigned only when given, so an omitted one stays absent rather than
    // becoming an empty string.
    if (country) c.country = QString::fromUtf8(*country);
    if (group) c.group = QString::fromUtf8(*group);
    return c;
}

// Each rail as its title and the names of its channels.
using Layout = std::vector<std::pair<QString, std::vector<QString>>>;

// Keeps rail order and channel order as curate returned them, and keeps two rails with the same
// title as separate entries, as the news case with two news rails expects.
Layout layoutOf(const std::vector<LiveRail>& rails)
{
    Layout out;
    for (const auto& rail : rails) {
        std::vector<QString> names;
        for (const auto& c : rail.channels) names.push_back(c.name);
        out.emplace_back(rail.title, names);
    }
    return out;
}

// Shorthand so each expectation is written directly against the flattened layout of
// IPTVRepository::curate.
Layout curate(const std::vector<LiveChannel>& channels) { return layoutOf(IPTVRepository::curate(channels)); }

// Rail titles that the expected layouts name; QString equality is exact, so these must match the
// titles curate produces character for character.
const QString featured = QString::fromUtf8("الأشهر");
const QString worldCup = QString::fromUtf8("كأس العالم");
const QString sports = QString::fromUtf8("رياضة");
const QString arabic = QString::fromUtf8("عربي");

} // namespace

// Each case gives its input channels and the complete expected layout, rail order included; an
// empty layout means curate made no rail at all, not a rail with no channels.
TEST(IPTVRepositoryCuration, PlacesEachChannelInItsRail)
{
    struct Case {
        const char* label;
        std::vector<LiveChannel> channels;
        Layout rails;
    } cases[] = {
        {"nothing", {}, {}},
        {"a featured brand is in the first rail only", {channel("MBC 1", "sa", "General")}, {{featured, {"MBC 1"}}}},
        {"TF1 enters through its word, any country",
         {channel("TF1", std::nullopt, "General"), channel("TF1 HD", "fr")},
         {{worldCup, {"TF1", "TF1 HD"}}}},
        {"a French channel is in no rail", {channel("France 2", "fr", "General")}, {}},
        {"Undefined and shop groups stay out beyond the first rail",
         {channel("Foo", "us", "UnDeFiNeD"), channel("Bar", "ae", "Shop"), channel("Rotana Shop", "ae", "shop")},
         {{featured, {"Rotana Shop"}}}},
        {"an American news channel gets its category; an Emirati one is Arabic",
         {channel("Newsy", "us", "News"), channel("Newsy AE", "ae", "News")},
         {{arabic, {"Newsy AE"}}, {QString::fromUtf8("الأخبار"), {"Newsy"}}}},
        {"sports by group, any letter case",
         {channel("Sporty", "gb", "SPORTS"), channel("Arab Sport", "eg", "Sports")},
         {{sports, {"Sporty", "Arab Sport"}}}},
        {"ranked groups first, then unranked by text, then Other",
         {channel("A", "us", "Movies"), channel("B", "us", "Animation"), channel("C", "us", "News"), channel("D", "us"),
          channel("E", "us", "Business"), channel("F", "gb", "news")},
         {{QString::fromUtf8("الأخبار"), {"C"}},
          {QString::fromUtf8("الأخبار"), {"F"}},
          {QString::fromUtf8("أفلام"), {"A"}},
          {"Animation", {"B"}},
          {QString::fromUtf8("أعمال"), {"E"}},
          {QString::fromUtf8("أخرى"), {"D"}}}},
        {"world cup phrases and words",
         {channel("beIN Sports 1", "qa", "Sports"), channel("FS1", "us"), channel("Fox Deportes", "us"),
          channel("Unifs1", "us"), channel("ad sport 2", "ae")},
         {{featured, {"beIN Sports 1"}},
          {worldCup, {"FS1", "Fox Deportes", "ad sport 2"}},
          {QString::fromUtf8("أخرى"), {"Unifs1"}}}},
        {"a channel repeated by id is shown once",
         {channel("MBC 2", "sa"), channel("MBC 2", "sa")},
         {{featured, {"MBC 2"}}}},
    };
    // SCOPED_TRACE tags any failure with the case label, and EXPECT_EQ lets the loop go on, so one
    // run reports every failing case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(curate(c.channels), c.rails);
    }
}

// Every channel here either belongs in the first rail or must be kept out of it, so only the order
// inside that rail and AMBC's absence are under test.
TEST(IPTVRepositoryCuration, OrdersFeaturedChannelsByBrandThenName)
{
    const auto rails =
        curate({channel("Rotana Cinema", "sa"), channel("MBC 2", "sa"), channel("MBC 1", "sa"), channel("AMBC", "sa"),
                channel("mbc drama", "sa"), channel("MBC1", "sa"), channel("قناة الجزيرة", "qa"),
                channel("Al Jazeera", "qa"), channel("cbc", "eg"), channel("NBC abu dhabi Sports", "us")});
    // ASSERT stops the test before rails[0] is read when curate returned no rail.
    ASSERT_FALSE(rails.empty());
    EXPECT_EQ(rails[0].first, featured);
    // mbc (0): code-point order puts capitals first; al jazeera (3) before الجزيرة (4); rotana (2);
    // abu dhabi (15) inside a name; cbc (22). AMBC has mbc inside a word, not at its start.
    EXPECT_EQ(rails[0].second,
              (std::vector<QString>{"MBC 1", "MBC 2", "MBC1", "mbc drama", "Rotana Cinema", "Al Jazeera",
                                    QString::fromUtf8("قناة الجزيرة"), "NBC abu dhabi Sports", "cbc"}));
}

// The rails take the whole channel list; only a featured channel can come from anywhere.
TEST(IPTVRepositoryCuration, ParsedPlaylistCuratesEndToEnd)
{
    // By the expected layout, the uk and es entries reach no rail, Rotana Cinema is featured, the
    // Kids entry from eg goes to the Arabic rail and CNN goes to the news rail, in that rail
    // order.
    const QString playlist = QString::fromUtf8(
        "#EXTM3U\n"
        "#EXTINF:-1 tvg-id=\"Sky.uk\" group-title=\"News\",Sky News\nhttps://h/sky\n" // uk is not a listed code
        "#EXTINF:-1 tvg-id=\"CNN.us\" group-title=\"News\",CNN\nhttps://h/cnn\n"
        "#EXTINF:-1 tvg-id=\"Rotana.sa\" group-title=\"Movies\",Rotana Cinema\nhttps://h/rotana\n"
        "#EXTINF:-1 tvg-id=\"Kids.eg\" group-title=\"Kids\",Spacetoon\nhttps://h/spacetoon\n"
        "#EXTINF:-1 tvg-id=\"Cuatro.es\" group-title=\"General\",Cuatro\nhttps://h/cuatro\n");
    EXPECT_EQ(
        curate(IPTVRepository::parse(playlist)),
        (Layout{{featured, {"Rotana Cinema"}}, {arabic, {"Spacetoon"}}, {QString::fromUtf8("الأخبار"), {"CNN"}}}));
}

// Search and curation compare lower-cased names: ASCII and Arabic names take a short way, every
// other script Qt's case tables, and all of them must give what QString::toLower gives.
TEST(IPTVRepositoryCuration, LowercasedNamesAreQtsLowerCase)
{
    // Each name takes a different route through the lowercasing; the expected value is always
    // computed with QString::toLower, so the table needs no hand-written lower-case forms.
    const char* names[] = {
        "MBC Drama",
        "mbc 2",
        "BEIN Sports 1 HD",
        "\xD8\xA7\xD9\x84\xD8\xAC\xD8\xB2\xD9\x8A\xD8\xB1\xD8\xA9 HD", // Arabic with Latin
        "\xEF\xBB\xB7 \xD9\xA1\xD9\xA2 TV",                            // a presentation form, Arabic digits
        "\xC4\xB0stanbul TV",                                          // I with dot: two code points
        "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91",                    // Greek capitals
        "\xE2\x84\xAA Kelvin",                                         // a sign that lowers to k
        "\xF0\x9F\x98\x80 \xF0\x90\x90\x80mbc",                        // beyond U+FFFF
        "\xD0\x9A\xD0\xB0\xD0\xBD\xD0\xB0\xD0\xBB \xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A", // Cyrillic then Arabic
    };
    std::vector<LiveChannel> channels;
    for (const char* name : names) channels.push_back(channel(name));
    const auto lowered = IPTVRepository::lowercasedNames(channels);
    // The size check comes first so the indexed loop below never reads past the end of lowered.
    ASSERT_EQ(lowered.size(), channels.size());
    for (std::size_t i = 0; i < channels.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(lowered[i], channels[i].name.toLower());
    }
}
