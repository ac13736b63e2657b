/*
 * Checks how IPTVRepository reads M3U playlists into LiveChannel values. Most tests go through
 * parseUtf8 on raw bytes, so they can feed invalid UTF-8, NUL bytes, byte order marks and unusual
 * line ends. A few go through parse on a QString to show that both paths give equal channels. The
 * helpers wrap a std::string as a byte view, or, for a single entry, add the #EXTM3U header and a
 * default https address line after the given #EXTINF line. Table-driven tests pin how names,
 * countries, attributes, groups and header options are read, which entries are dropped, and how
 * lines are split.
 */
#include "app/Data/LiveTV/IPTVRepository.h"
#include "tests/app/Data/LiveTV/LiveTVTestKit.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace vezl;
using vezl::test::namesOf;
using namespace std::string_literals;

namespace {

// The size is passed explicitly, so NUL bytes inside the string stay in the view instead of ending
// it; the NUL-byte cases depend on this.
std::vector<LiveChannel> parseBytes(const std::string& bytes)
{
    return IPTVRepository::parseUtf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

// Wraps a UTF-8 literal as std::optional<QString>, the type the optional LiveChannel fields
// compare against, so expectations can use std::nullopt for an absent field.
std::optional<QString> text(const char* utf8) { return QString::fromUtf8(utf8); }

// One entry: an #EXTINF line, then the address line.
std::vector<LiveChannel> parseEntry(const std::string& extinf, const std::string& url = "https://cdn.example/a.m3u8")
{
    // The newline after the address closes the entry, so each case varies only the #EXTINF line it
    // passes in.
    return parseBytes("#EXTM3U\n" + extinf + "\n" + url + "\n");
}

} // namespace

// A playlist written the way providers write them: header attributes, a BOM, CRLF line ends,
// options before and after #EXTINF, blank and junk lines, an entry without an address,
// duplicates, geo-blocked, adult and plain-http entries.
TEST(IPTVRepositoryParse, ReadsAProviderPlaylist)
{
    // By the assertions below, only MBC 1, Dubai TV and Last survive. The other entries drop for
    // being geo-blocked, for an adult group, for a plain http address, for having no address line,
    // or for repeating MBC 1's address. The junk line and the option line before the Al Jazeera
    // #EXTINF must not attach to any kept entry.
    const std::string playlist =
        "\xEF\xBB\xBF#EXTM3U x-tvg-url=\"https://epg.example/guide.xml.gz\" url-tvg=\"https://epg.example/b.xml\"\r\n"
        "\r\n"
        "#EXTINF:-1 tvg-id=\"MBC1.ae\" tvg-name=\"MBC 1, HD\" tvg-logo=\"https://img.example/mbc1.png\" "
        "group-title=\"General;Entertainment\",MBC 1 (1080p) [Not 24/7]\r\n"
        "#EXTVLCOPT:http-user-agent=Mozilla/5.0 (SMART-TV)\r\n"
        "#EXTVLCOPT:http-referrer=https://mbc.example/\r\n"
        "https://cdn.example/mbc1/index.m3u8\r\n"
        "garbage line without a hash\r\n"
        "#EXTVLCOPT:http-user-agent=LostAgent\r\n"
        "#EXTINF:-1 tvg-id=\"AlJazeera.qa@SD\" group-title=\"News\" http-user-agent=\"AJ/1.0\",Al Jazeera "
        "[Geo-blocked]\r\n"
        "https://cdn.example/aj.m3u8\r\n"
        "#EXTINF:-1 tvg-id=\"Dubai.ae\" tvg-logo=\"\" group-title=\"\",Dubai TV\r\n"
        "#EXTGRP:Ignored\r\n"
        "https://cdn.example/dubai.m3u8\r\n"
        "#EXTINF:-1 tvg-id=\"Red.us\" group-title=\"XXX\",Red Channel\r\n"
        "https://cdn.example/red.m3u8\r\n"
        "#EXTINF:-1 tvg-id=\"Plain.uk\",Plain HTTP\r\n"
        "http://cdn.example/plain.m3u8\r\n"
        "#EXTINF:-1,No Address\r\n"
        "#EXTINF:-1 tvg-id=\"Copy.ae\",Second MBC copy\r\n"
        "https://cdn.example/mbc1/index.m3u8\r\n"
        "#EXTINF:-1 tvg-id=\"Last.eg\" http-referrer=\"https://ref.example/\",Last\r\n"
        "#EXTVLCOPT:http-referrer=https://other.example/\r\n"
        "  https://cdn.example/last.m3u8  ";

    const auto channels = parseBytes(playlist);
    // ASSERT stops the test here so the indexed checks below never read a missing entry.
    ASSERT_EQ(channels.size(), 3u);

    // The name comes after the comma that follows the last quote, so the comma inside tvg-name
    // does not split it, and the (1080p) and [Not 24/7] tags are removed. The group keeps the
    // first piece before ';', the country comes from the .ae tail of tvg-id, and the two
    // #EXTVLCOPT lines after #EXTINF fill the user agent and the referer.
    LiveChannel mbc;
    mbc.id = mbc.streamUrl = "https://cdn.example/mbc1/index.m3u8";
    mbc.name = "MBC 1";
    mbc.logoUrl = "https://img.example/mbc1.png";
    mbc.group = "General";
    mbc.country = "ae";
    mbc.userAgent = "Mozilla/5.0 (SMART-TV)";
    mbc.referer = "https://mbc.example/";
    EXPECT_EQ(channels[0], mbc);

    LiveChannel dubai;
    dubai.id = dubai.streamUrl = "https://cdn.example/dubai.m3u8";
    dubai.name = "Dubai TV";
    dubai.country = "ae";
    EXPECT_EQ(channels[1], dubai); // empty logo and group read as absent; the stray option was reset

    // The address line has spaces around it and no final line end; it is still read, with the
    // spaces trimmed.
    EXPECT_EQ(channels[2].name, "Last");
    EXPECT_EQ(channels[2].streamUrl, "https://cdn.example/last.m3u8");
    EXPECT_EQ(channels[2].referer, text("https://ref.example/")); // the attribute beats the option
    EXPECT_EQ(channels[2].country, text("eg"));
}

// Worked example: in the first case the last quote closes "A, B", so the name begins after the
// comma that follows that quote and keeps its own inner comma. An unclosed bracket stays in the
// name, and only the final parenthesised tag of the quality case is removed. A name left empty
// once tags and whitespace are stripped drops the entry.
TEST(IPTVRepositoryParse, NamesComeAfterTheFirstCommaPastTheLastQuote)
{
    struct Case {
        const char* extinf;
        std::optional<const char*> name; // nothing: the entry is dropped
    } cases[] = {
        {"#EXTINF:-1 group-title=\"A, B\",News, Live", "News, Live"},
        {"#EXTINF:-1 tvg-name=\"x\",Al \"Quoted\" TV", std::nullopt}, // a quote in the name and no comma after it
        {"#EXTINF:-1,Rotana [HD] Cinema (720p)", "Rotana Cinema"},
        {"#EXTINF:-1,Tag [unclosed", "Tag [unclosed"},
        {"#EXTINF:-1,Quality (HD) (1080P) (480p)", "Quality (HD) (1080P)"},
        {"#EXTINF:-1,\xD9\x82\xD9\x86\xD8\xA7\xD8\xA9 (\xD9\xA7\xD9\xA2\xD9\xA0p)", "\xD9\x82\xD9\x86\xD8\xA7\xD8\xA9"},
        {"#EXTINF:-1,  [Geo] \xC2\xA0 ", std::nullopt},
        {"#EXTINF:-1 no comma at all", std::nullopt},
        {"#EXTINF:-1,\tNBSP\xC2\xA0Name\xE2\x80\x83", "NBSP\xC2\xA0Name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extinf);
        const auto channels = parseEntry(c.extinf);
        // A missing expected name means the parser must return no channel at all, not a channel
        // with an empty name.
        if (!c.name) {
            EXPECT_TRUE(channels.empty());
            continue;
        }
        ASSERT_EQ(channels.size(), 1u);
        EXPECT_EQ(channels[0].name, QString::fromUtf8(*c.name));
    }
}

TEST(IPTVRepositoryParse, CountryComesFromTheEndOfTheTvgId)
{
    struct Case {
        const char* tvgId;
        std::optional<const char*> country;
    } cases[] = {
        {"bbc.uk", "uk"},   {"Channel.com", std::nullopt}, {"AlJazeera.QA@SD", "qa"},    {"NoDot", std::nullopt},
        {"", std::nullopt}, {"@@a.BC@c.de", "bc"},         {"x.\xC3\x89G", "\xC3\xA9g"}, {"trailing.", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tvgId);
        const auto channels = parseEntry(std::string("#EXTINF:-1 tvg-id=\"") + c.tvgId + "\",Name");
        ASSERT_EQ(channels.size(), 1u);
        EXPECT_EQ(channels[0].country, c.country ? text(*c.country) : std::nullopt);
    }
}

// An attribute is the first `name="` anywhere in the line, even inside another attribute's value
// or at the end of a longer name, up to the next quote; single quotes and bare values are not
// read, and a first occurrence without a closing quote leaves the attribute absent.
TEST(IPTVRepositoryParse, AttributesAreTheFirstOccurrenceAnywhereInTheLine)
{
    // Worked examples: in the first case tvg-logo=" first appears inside tvg-name's value, so the
    // logo is "inner". In the second, x-tvg-logo=" ends in tvg-logo=", so A wins over B. In the
    // fifth, group-title's value has no closing quote, so the group is absent while the logo
    // before it is still read.
    struct Case {
        const char* extinf;
        std::optional<const char*> logo;
        std::optional<const char*> group;
    } cases[] = {
        {"#EXTINF:-1 tvg-name=\"see tvg-logo=\"inner\" x\" tvg-logo=\"outer\",N", "inner", std::nullopt},
        {"#EXTINF:-1 x-tvg-logo=\"A\" tvg-logo=\"B\" group-title=\"G\",N", "A", "G"},
        {"#EXTINF:-1 tvg-logo=\"L\" tvg-logo=\"M\" group-title=\"G1\" group-title=\"G2\",N", "L", "G1"},
        {"#EXTINF:-1 tvg-logo='single' group-title=News,N", std::nullopt, std::nullopt},
        {"#EXTINF:-1 tvg-logo=\"L\" group-title=\"News,N", "L", std::nullopt},
        {"#EXTINF:-1 tvg-logo = \"spaced\" group-title==\"Two\",N", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extinf);
        const auto channels = parseEntry(c.extinf);
        ASSERT_EQ(channels.size(), 1u);
        EXPECT_EQ(channels[0].logoUrl, c.logo ? text(*c.logo) : std::nullopt);
        EXPECT_EQ(channels[0].group, c.group ? text(*c.group) : std::nullopt);
    }
}

// The first piece that is not empty before trimming is taken, and then it is trimmed.
// ";;Kids;News" skips two empty pieces and gives Kids. " ;News" takes the one-space piece, which
// trims to nothing, so there is no group and News is never reached.
TEST(IPTVRepositoryParse, GroupIsTheFirstNonEmptyPieceTrimmed)
{
    struct Case {
        const char* groupTitle;
        std::optional<const char*> group;
    } cases[] = {
        {"General;Entertainment", "General"},
        {";;Kids;News", "Kids"},
        {"  Movies  ;x", "Movies"},
        {" ;News", std::nullopt},
        {";;;", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.groupTitle);
        const auto channels = parseEntry(std::string("#EXTINF:-1 group-title=\"") + c.groupTitle + "\",Name");
        ASSERT_EQ(channels.size(), 1u);
        EXPECT_EQ(channels[0].group, c.group ? text(*c.group) : std::nullopt);
    }
}

// Adult channels never reach the rails (kids' profiles see live TV too): by group, by phrase,
// by an 18+ marker with spaces squeezed out, and by whole words only.
TEST(IPTVRepositoryParse, DropsExplicitChannelsByWordsNotBySubstrings)
{
    // Worked examples: Essex and Sussex hold a flagged word only inside a longer word, so they
    // stay. "Channel 18" has no plus sign, so it is not an 18+ marker, while "Late 1 8+" becomes
    // one once its spaces are squeezed out. "Vivid+ Network" stays because the plus sign joins the
    // word, while "Nature 18+Docs" still holds the marker.
    struct Case {
        const char* name;
        const char* group;
        bool dropped;
    } cases[] = {
        {"Essex TV", "", false},
        {"Sexy TV", "", true},
        {"SEX", "", true},
        {"Sussex Sports", "", false},
        {"Movies +18", "", true},
        {"Late 1 8+", "", true},
        {"Channel 18", "", false},
        {"Marc Dorcel TV", "", true},
        {"Pink'O Club", "", true},
        {"Free-X TV", "", true},
        {"Family", "Adult;Other", true},
        {"Family", "Kids 18+", true},
        {"Playboy\xE2\x80\xA2TV", "", true}, // a bullet separates words
        {"Babe\xD8\xB9", "", false},         // an Arabic letter joins the word
        {"\xD8\xA7\xD9\x84\xD8\xAC\xD8\xB2\xD9\x8A\xD8\xB1\xD8\xA9 18", "", false},
        {"Vivid+ Network", "", false}, // "+" joins: the word is "vivid+"
        {"Nature 18+Docs", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The group is always written, even when empty; the first test shows that an empty
        // group-title reads as absent, so those cases test the name alone.
        const auto channels = parseEntry(std::string("#EXTINF:-1 group-title=\"") + c.group + "\"," + c.name);
        EXPECT_EQ(channels.empty(), c.dropped);
    }
}

// The cases show the precedence. For the user agent, the #EXTINF attribute beats any option line,
// among option lines the first non-empty one wins, and an option before #EXTINF is discarded. For
// the referer, a non-empty http-referrer beats http-referer. Option names match regardless of
// case, with spaces trimmed around the name and value (R3 wins over the later R4). A value holding
// a NUL byte is not used: the next source applies, or none.
TEST(IPTVRepositoryParse, HeaderOptionsFollowTheirPrecedence)
{
    struct Case {
        std::string lines;
        std::optional<const char*> userAgent;
        std::optional<const char*> referer;
    } cases[] = {
        {"#EXTINF:-1,N\n#EXTVLCOPT:http-user-agent=A\n#EXTVLCOPT:http-user-agent=B\n", "A", std::nullopt},
        {"#EXTINF:-1 http-user-agent=\"C\",N\n#EXTVLCOPT:http-user-agent=A\n", "C", std::nullopt},
        {"#EXTVLCOPT:http-user-agent=Before\n#EXTINF:-1,N\n", std::nullopt, std::nullopt},
        {"#EXTINF:-1 http-referer=\"R1\",N\n", std::nullopt, "R1"},
        {"#EXTINF:-1 http-referrer=\"R2\" http-referer=\"R1\",N\n", std::nullopt, "R2"},
        {"#EXTINF:-1 http-referrer=\"\" http-referer=\"R1\",N\n", std::nullopt, "R1"},
        {"#EXTINF:-1,N\n#EXTVLCOPT: HTTP-Referer = R3 \n#EXTVLCOPT:http-referrer=R4\n", std::nullopt, "R3"},
        {"#EXTINF:-1,N\n#EXTVLCOPT:http-user-agent=\n#EXTVLCOPT:http-user-agent=Z\n", "Z", std::nullopt},
        {"#EXTINF:-1,N\n#EXTVLCOPT:no-equals-sign\n#EXTVLCOPT:network-caching=1000\n", std::nullopt, std::nullopt},
        {"#EXTINF:-1 http-user-agent=\"Bad\0Agent\",N\n#EXTVLCOPT:http-user-agent=Good\n"s, "Good", std::nullopt},
        {"#EXTINF:-1,N\n#EXTVLCOPT:http-referrer=evil\0X-Injected: 1\n"s, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        // Each case ends with one https address, so the single entry is always kept and only its
        // options vary.
        const auto channels = parseBytes(c.lines + "https://cdn.example/s.m3u8\n");
        ASSERT_EQ(channels.size(), 1u);
        EXPECT_EQ(channels[0].userAgent, c.userAgent ? text(*c.userAgent) : std::nullopt);
        EXPECT_EQ(channels[0].referer, c.referer ? text(*c.referer) : std::nullopt);
    }
}

// Worked through: the orphan address before any #EXTINF and the second address after One are
// ignored. Upper differs from One only in letter case and is kept, while Dup repeats One's address
// exactly and drops. The file, javascript, rtmp, plain http and single-slash https: addresses all
// drop, and Last is read without a final line end.
TEST(IPTVRepositoryParse, KeepsOnlyFirstHttpsAddressesWithAnEntry)
{
    const std::string playlist =
        "https://cdn.example/orphan.m3u8\n" // no #EXTINF before it
        "#EXTINF:-1,One\nhttps://cdn.example/1.m3u8\n"
        "https://cdn.example/second-line.m3u8\n"         // a second address after one #EXTINF
        "#EXTINF:-1,Upper\nHTTPS://CDN.example/1.m3u8\n" // differs only in case: a channel of its own
        "#EXTINF:-1,Dup\nhttps://cdn.example/1.m3u8\n"
        "#EXTINF:-1,File\nfile:///etc/passwd\n"
        "#EXTINF:-1,Js\njavascript:alert(1)\n"
        "#EXTINF:-1,Rtmp\nrtmp://cdn.example/live\n"
        "#EXTINF:-1,Plain\nhttp://cdn.example/p.m3u8\n"
        "#EXTINF:-1,Scheme only\nhttps:/cdn.example/x\n"
        "#EXTINF:-1,Last\nhttps://cdn.example/2.m3u8";
    const auto channels = parseBytes(playlist);
    ASSERT_EQ(namesOf(channels), (std::vector<QString>{"One", "Upper", "Last"}));
    // The address is kept as written and is not lower-cased.
    EXPECT_EQ(channels[1].streamUrl, "HTTPS://CDN.example/1.m3u8");
}

// Each terminator the labels name ends a line just as LF does. Invalid UTF-8 does not stop the
// parse, and two addresses that differ only in invalid bytes decode to the same text, so the
// second is a duplicate. Text that does not start a line with the upper-case #EXTINF directive
// opens no entry, which is why the HTML page and the lower-case directive give nothing.
TEST(IPTVRepositoryParse, SplitsLinesAtEveryTerminatorAndSurvivesOddBytes)
{
    struct Case {
        const char* label;
        std::string playlist;
        std::vector<QString> names;
    } cases[] = {
        {"LF", "#EXTINF:-1,A\nhttps://h/a\n#EXTINF:-1,B\nhttps://h/b", {"A", "B"}},
        {"CR", "#EXTINF:-1,A\rhttps://h/a\r#EXTINF:-1,B\rhttps://h/b\r", {"A", "B"}},
        {"U+2028 and U+0085", "#EXTINF:-1,A\xE2\x80\xA8https://h/a\xC2\x85#EXTINF:-1,B\x0Bhttps://h/b", {"A", "B"}},
        {"invalid UTF-8 in a name",
         "#EXTINF:-1,Caf\xE9 \xFF\nhttps://h/a",
         {QString::fromUtf8("Caf\xEF\xBF\xBD \xEF\xBF\xBD")}},
        {"a lone lead byte before the break", "#EXTINF:-1,X\xE2\nhttps://h/a", {QString::fromUtf8("X\xEF\xBF\xBD")}},
        {"addresses that decode alike are one", "#EXTINF:-1,A\nhttps://h/\xFF\n#EXTINF:-1,B\nhttps://h/\xFE\n", {"A"}},
        {"NUL bytes", "#EXTINF:-1,N\0ul\nhttps://h/a"s, {QString::fromUtf8("N\0ul", 4)}},
        {"only a BOM", "\xEF\xBB\xBF", {}},
        {"an HTML page", "<html><body>#EXTINF:-1,Fake</body></html>", {}},
        {"lower-case directive", "#extinf:-1,A\nhttps://h/a", {}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(namesOf(parseBytes(c.playlist)), c.names);
    }
}

TEST(IPTVRepositoryParse, TextAndBytesGiveTheSameChannels)
{
    // The [HD] tag is removed from the Arabic name, as it is from Latin ones.
    const QString playlist = QString::fromUtf8(
        "#EXTM3U\n#EXTINF:-1 tvg-id=\"Arabia.sa\" group-title=\"أخبار\",العربية [HD]\nhttps://h/ar\n");
    const auto channels = IPTVRepository::parse(playlist);
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels[0].name, QString::fromUtf8("العربية"));
    EXPECT_EQ(channels[0].group, QString::fromUtf8("أخبار"));
    // parse takes decoded text; it must give the same channels, field for field, as parseUtf8 on
    // that text's UTF-8 encoding.
    EXPECT_EQ(channels, IPTVRepository::parseUtf8(playlist.toUtf8()));
}

// Any number of leading byte order marks are skipped before the first line, and invalid UTF-8
// after them is still read; the QString path must agree with the byte path.
TEST(IPTVRepositoryParse, LeadingByteOrderMarksAreNotTextForBytesOrText)
{
    struct Case {
        const char* label;
        std::string playlist;
        std::vector<QString> names;
    } cases[] = {
        {"one mark", "\xEF\xBB\xBF#EXTINF:-1,News\nhttps://ex/a", {"News"}},
        {"two marks", "\xEF\xBB\xBF\xEF\xBB\xBF#EXTINF:-1,News\nhttps://ex/a", {"News"}},
        {"three marks before a header",
         "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF#EXTM3U\n#EXTINF:-1,News\nhttps://ex/a\n#EXTINF:-1,Sport\nhttps://ex/b",
         {"News", "Sport"}},
        {"two marks and invalid UTF-8",
         "\xEF\xBB\xBF\xEF\xBB\xBF#EXTINF:-1,N\xFF\nhttps://ex/a",
         {QString::fromUtf8("N\xEF\xBF\xBD")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QByteArrayView bytes(c.playlist.data(), static_cast<qsizetype>(c.playlist.size()));
        const auto fromBytes = IPTVRepository::parseUtf8(bytes);
        EXPECT_EQ(namesOf(fromBytes), c.names);
        EXPECT_EQ(IPTVRepository::parse(QString::fromUtf8(bytes)), fromBytes);
    }
}
