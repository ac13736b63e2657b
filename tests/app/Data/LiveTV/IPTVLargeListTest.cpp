// A playlist large enough to be cut into parts read side by side must give what it gives read
// whole, also where an entry's fate hangs on an earlier part (an address repeated far apart, an
// address first seen on an adult entry) or on bytes in one part only (invalid UTF-8).
#include "app/Data/LiveTV/IPTVParts.h"
#include "app/Data/LiveTV/IPTVRepository.h"
#include "tests/app/Data/LiveTV/LiveTVTestKit.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace vezl;
using vezl::test::namesOf;

namespace {

constexpr int kEntries = 36000; // about 6 MiB: six parts of the parser's 1 MiB

struct Generated {
    std::string playlist;
    std::vector<QString> keptNames; // what the rules keep, in order
};

// Entries in the second half repeat addresses of the first: some of a kept channel (dropped),
// some of an adult entry (kept, since a dropped entry claims no address).
Generated generate(const std::string& lineEnd, bool invalidByte)
{
    Generated out;
    std::set<std::string> seen;
    const char* groups[] = {"News", "Sports", "Kids;Family", "Movies", "Undefined"};
    const char* countries[] = {"sa", "us", "fr", "eg", "gb"};
    const std::string brands[] = {"MBC ",    "قناة ",     "beIN Sports ", "Channel ",
                                  "Rotana ", "Sky News ", "Dubai TV ",    "TF1 "};
    out.playlist = "#EXTM3U x-tvg-url=\"https://epg.example/g.xml\"" + lineEnd;
    for (int i = 0; i < kEntries; ++i) {
        const bool adult = i % 53 == 0;
        const bool geoBlocked = i % 97 == 0;
        const bool plainHttp = i % 61 == 0;
        std::string name = adult ? "XXX Hot " + std::to_string(i) : brands[i % 8] + std::to_string(i);
        std::string shown = name;
        if (invalidByte && i == kEntries * 3 / 4) {
            name += "\xFF";
            shown += "\xEF\xBF\xBD";
        }
        const int half = kEntries / 2;
        const int source = i >= half && ((i - half) % 53 == 0 || i % 7 == 0) ? i - half : i;
        const std::string address = std::string(plainHttp ? "http" : "https") + "://cdn" + std::to_string(source % 40) +
            ".example/live/" + std::to_string(source) + "/index.m3u8";
        if (i % 13 == 0) out.playlist += "#EXTVLCOPT:http-referrer=https://ref.example/" + lineEnd;
        out.playlist += "#EXTINF:-1 tvg-id=\"Ch" + std::to_string(i) + "." + countries[i % 5] + "\" group-title=\"" +
            groups[i % 5] + "\"," + name + (i % 5 == 0 ? " (1080p)" : "") + (geoBlocked ? " [Geo-blocked]" : "") +
            lineEnd;
        if (i % 10 == 0) out.playlist += "#EXTVLCOPT:http-user-agent=UA " + std::to_string(i) + lineEnd;
        out.playlist += address + lineEnd;
        if (adult || geoBlocked || plainHttp || !seen.insert(address).second) continue;
        out.keptNames.push_back(QString::fromUtf8(shown));
    }
    return out;
}

std::vector<LiveChannel> parseWith(std::size_t processors, const std::string& playlist)
{
    const iptvparts::ScopedProcessors scoped(processors);
    return IPTVRepository::parseUtf8(QByteArrayView(playlist.data(), static_cast<qsizetype>(playlist.size())));
}

} // namespace

TEST(IPTVLargeList, PartsReadSideBySideGiveTheWholeListsChannels)
{
    struct Case {
        const char* label;
        std::string lineEnd;
        bool invalidByte;
    } cases[] = {
        {"LF", "\n", false},
        {"CRLF with an invalid byte in a late part", "\r\n", true},
        {"CR only (never cut)", "\r", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Generated generated = generate(c.lineEnd, c.invalidByte);
        const auto whole = parseWith(1, generated.playlist);
        EXPECT_EQ(namesOf(whole), generated.keptNames);
        const auto inParts = parseWith(5, generated.playlist);
        EXPECT_EQ(inParts, whole);
    }
}

TEST(IPTVLargeList, CurationInPartsGivesTheWholeListsRails)
{
    const Generated generated = generate("\n", false);
    const auto channels = parseWith(1, generated.playlist);
    std::vector<QString> lowercased;
    std::vector<LiveRail> rails;
    {
        const iptvparts::ScopedProcessors scoped(1);
        lowercased = IPTVRepository::lowercasedNames(channels);
        rails = IPTVRepository::curate(channels, lowercased);
    }
    ASSERT_GE(rails.size(), 3u);
    const iptvparts::ScopedProcessors scoped(5);
    EXPECT_EQ(IPTVRepository::lowercasedNames(channels), lowercased);
    EXPECT_EQ(IPTVRepository::curate(channels, lowercased), rails);
}
