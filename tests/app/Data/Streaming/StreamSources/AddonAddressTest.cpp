/*
 * Table tests of pure helpers: stremioBase, normalizedAddonId and isHttpsUrl for add-on addresses,
 * HlsStreamSource's label fallback, equality and hashing, and DubbedKind's raw text and JSON
 * forms. Each row pairs an input with its expected output, and failures are tagged with the input.
 */
#include "app/Data/Streaming/AddonAddress.h"
#include "app/Domain/DubbedKind.h"
#include "app/Data/Streaming/HlsStreamSource.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unordered_set>

using namespace vezl;

TEST(AddonAddress, StremioBaseDropsQueryManifestNameAndTrailingSlashes)
{
    // After the query is cut, only a lowercase manifest.json as the last segment is dropped; a
    // capitalised name or one followed by a further segment stays. With a slash after
    // manifest.json, only the slash goes, so the result still ends in manifest.json.
    const std::pair<const char*, const char*> cases[] = {
        {"https://addon.example/abc/manifest.json?lang=ar&x=1", "https://addon.example/abc"},
        {"https://addon.example/abc///", "https://addon.example/abc"},
        {"https://addon.example/abc/manifest.json", "https://addon.example/abc"},
        {"https://addon.example/abc/MANIFEST.JSON", "https://addon.example/abc/MANIFEST.JSON"},
        {"https://addon.example/manifest.json/x", "https://addon.example/manifest.json/x"},
        {"https://addon.example/abc/manifest.json/", "https://addon.example/abc/manifest.json"},
    };
    for (const auto& [url, base] : cases) EXPECT_EQ(stremioBase(QString(url)), base) << url;
}

TEST(AddonAddress, NormalizedIdTrimsLowersAndDropsTrailingSlashes)
{
    // Surrounding whitespace, the newline included, is trimmed. The whole text is lowercased, path
    // included, and trailing slashes go, so two spellings of one address compare equal.
    EXPECT_EQ(normalizedAddonId("  https://Addon.Example/ABC//\n"), "https://addon.example/abc");
    EXPECT_EQ(normalizedAddonId("https://addon.example/abc"), normalizedAddonId("HTTPS://ADDON.EXAMPLE/ABC/"));
}

TEST(AddonAddress, HttpsTestNeedsTheSchemeAndAHost)
{
    // The scheme compares without regard to case, but only https counts. An empty host, a host
    // containing a space, no scheme at all, or https appearing only inside a query all fail.
    const std::pair<const char*, bool> cases[] = {
        {"https://addon.example/x", true},
        {"HTTPS://addon.example/x", true},
        {"http://addon.example/x", false},
        {"https:///x", false},
        {"https://", false},
        {"addon.example/x", false},
        {"https://bad host/x", false},
        {"", false},
        {"ftp://addon.example", false},
        {"example.com/?u=https://x.example", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(isHttpsUrl(text), expected) << text;
}

TEST(HlsStreamSource, DisplayLabelFallsBackToTheSourceKeyThenSource)
{
    // An empty label falls through to sourceKey just as an absent one does, and an empty or absent
    // sourceKey falls to the fixed text "Source".
    HlsStreamSource source{"https://x/a.m3u8", QString("1080p"), QString("addon:x:1"), StreamMediaKind::hls,
                           std::nullopt,       std::nullopt,     std::nullopt};
    EXPECT_EQ(source.displayLabel(), "1080p");
    source.label = QString();
    EXPECT_EQ(source.displayLabel(), "addon:x:1");
    source.sourceKey = QString();
    EXPECT_EQ(source.displayLabel(), "Source");
    source.sourceKey.reset();
    source.label.reset();
    EXPECT_EQ(source.displayLabel(), "Source");
}

TEST(HlsStreamSource, SourcesDifferingInOneHeaderAreDifferent)
{
    const HlsStreamSource a{"https://x/a.m3u8", std::nullopt,  std::nullopt, StreamMediaKind::hls,
                            std::nullopt,       QString("UA"), std::nullopt};
    HlsStreamSource b = a;
    EXPECT_EQ(a, b);
    b.httpReferer = QString("https://ref.example/");
    EXPECT_NE(a, b);
    // Equal values hash alike, so the repeated a collapses, leaving a and b, which differ in a
    // single header field.
    std::unordered_set<HlsStreamSource> set{a, b, a};
    EXPECT_EQ(set.size(), 2u);
}

TEST(DubbedKind, RawTextAndJson)
{
    EXPECT_EQ(toRaw(DubbedKind::series), "series");
    EXPECT_EQ(dubbedKindFromRaw("movie"), DubbedKind::movie);
    // Raw kind text matches case-sensitively.
    EXPECT_FALSE(dubbedKindFromRaw("Movie"));
    EXPECT_EQ(nlohmann::json(DubbedKind::movie), "movie");
    EXPECT_EQ(nlohmann::json("series").get<DubbedKind>(), DubbedKind::series);
    // Unknown text and non-string JSON both throw the library's exception instead of yielding a
    // default kind.
    EXPECT_THROW(nlohmann::json("film").get<DubbedKind>(), nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json(3).get<DubbedKind>(), nlohmann::json::exception);
}
