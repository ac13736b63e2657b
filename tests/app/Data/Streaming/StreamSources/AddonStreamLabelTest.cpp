/*
 * Table tests for addonStreamLabel, which builds a stream's label from its name, title and
 * description, and for parseResolutionLabel. Also pins stableAddonId's exact outputs. streamNamed
 * maps a null C string to an absent field, so a case can tell absent text from empty text.
 */
#include "app/Data/Streaming/AddonStreamLabel.h"

#include <gtest/gtest.h>

#include <optional>

using namespace vezl;

namespace {

std::optional<QString> text(const char* value)
{
    return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
}

StremioStream streamNamed(const char* name, const char* title, const char* description)
{
    StremioStream stream;
    stream.name = text(name);
    stream.title = text(title);
    stream.description = text(description);
    return stream;
}

} // namespace

TEST(AddonStreamLabel, LabelsFromNameTitleAndResolution)
{
    struct Case {
        const char* name;
        const char* title;
        const char* description;
        const char* label;
    };
    // The first non-blank line of the name is used, and a resolution found in name, title or
    // description is added after a middle dot. U+2028, U+2029 and U+0085 all end a line. "Server
    // 720P" gives just "720p", while "1080 Server" keeps its text. With no usable name the title's
    // first line is used, and with nothing at all, "Addon".
    const Case cases[] = {
        {"Torrentio RD\n1080p", nullptr, nullptr, "Torrentio RD \u00B7 1080p"},
        {"\n  \n  1080p  \nRD", nullptr, nullptr, "1080p"},
        {"Server A", "Film.2019.2160p.WEB", nullptr, "Server A \u00B7 4K"},
        {"Server A", nullptr, "uhd remux", "Server A \u00B7 4K"},
        {"Server A", nullptr, "film_4k_hdr", "Server A \u00B7 4K"},
        {"Server A", nullptr, "film.4K", "Server A \u00B7 4K"},
        {"Server A", nullptr, "ultra4k", "Server A"},
        {"Server 720P", nullptr, nullptr, "720p"},
        {nullptr, "  \t ", "480", "480p"},
        {"", "Title line\r\nsecond", nullptr, "Title line"},
        {nullptr, nullptr, nullptr, "Addon"},
        {"   ", "\u2028", nullptr, "Addon"},
        {"1080 Server\u2029x", nullptr, nullptr, "1080 Server \u00B7 1080p"},
        {"A\u0085B", nullptr, nullptr, "A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(addonStreamLabel(streamNamed(c.name, c.title, c.description)), QString::fromUtf8(c.label))
            << (c.name ? c.name : "(none)");
}

TEST(AddonStreamLabel, ResolutionTableOrder)
{
    // In these rows the 4K forms win over lower resolutions present in the same text. "4k"
    // preceded by a letter is not matched, "x480x" still gives 480p, and "hd" alone gives nothing.
    const std::pair<const char*, std::optional<const char*>> cases[] = {
        {"2160p 1080p", "4K"}, {"a 4k", "4K"},  {"4k", "4K"},      {"x4k", std::nullopt}, {"UHD 720", "4K"},
        {"1080i", "1080p"},    {"720", "720p"}, {"x480x", "480p"}, {"hd", std::nullopt},  {"", std::nullopt},
    };
    for (const auto& [input, expected] : cases) {
        const auto got = parseResolutionLabel(input);
        if (expected)
            EXPECT_EQ(got, QString(*expected)) << input;
        else
            EXPECT_FALSE(got) << input;
    }
}

// The expected strings pin the exact output, for empty input and non-Latin text as well.
TEST(AddonStreamLabel, StableIdIsFnv1aInBase36)
{
    EXPECT_EQ(stableAddonId(""), "33niihzj4ux45");
    EXPECT_EQ(stableAddonId("a"), "2o0ongoiv4rrg");
    EXPECT_EQ(stableAddonId("https://cdn.example.com/film.mkv"), "bdkkwiwr90rp");
    EXPECT_EQ(stableAddonId(QString::fromUtf8("سلام")), "31pd5vqjxxcae");
}
