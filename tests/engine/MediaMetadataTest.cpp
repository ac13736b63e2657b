/*
 * Exercises MediaMetadata::from, whose five arguments are title, artist, album, a fallback artist
 * and artwork bytes. Text arguments are trimmed at both ends, and blank results become absent.
 * Artwork bytes are kept as given, even when empty. hasDisplayMetadata counts text only.
 */
#include "engine/MediaMetadata.h"

#include <gtest/gtest.h>

using brisen::MediaMetadata;

TEST(MediaMetadata, FromTrimsAndFallsBackToAlbumArtist)
{
    // The artist argument is only spaces, so it trims to nothing and counts as absent; the fourth
    // argument then fills artist after its own tab and space are trimmed.
    const auto m = MediaMetadata::from(std::string("  Night Drive \n"), std::string("   "), std::nullopt,
                                       std::string("\tThe Band "), std::nullopt);
    EXPECT_EQ(m.title, "Night Drive");
    EXPECT_EQ(m.artist, "The Band");
    EXPECT_FALSE(m.album.has_value());
    EXPECT_TRUE(m.hasDisplayMetadata());
}

TEST(MediaMetadata, ArtworkAloneIsNoDisplayMetadata)
{
    // Only artwork is given, and artwork alone does not make hasDisplayMetadata true.
    const auto m =
        MediaMetadata::from(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::vector<uint8_t>{0xFF, 0xD8});
    EXPECT_FALSE(m.hasDisplayMetadata());
    ASSERT_TRUE(m.artworkData.has_value());
    EXPECT_EQ(m.artworkData->size(), 2u);

    const auto empty =
        MediaMetadata::from(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::vector<uint8_t>{});
    ASSERT_TRUE(empty.artworkData.has_value()) << "empty artwork stays empty data, not absent";
}

TEST(MediaMetadata, TrimmingTable)
{
    // Each row pairs a raw title with the expected result. Absent, empty and whitespace-only input
    // all give nullopt, trimming also removes the non-ASCII leading and trailing spaces in the
    // rows, and inner spaces are kept.
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> table{
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {" \t\r\n ", std::nullopt},
        {"\xC2\xA0"
         "Fairuz\xC2\xA0",
         "Fairuz"}, // no-break spaces
        {"\xE3\x80\x80"
         "\xD9\x81\xD9\x8A\xD8\xB1\xD9\x88\xD8\xB2",
         "\xD9\x81\xD9\x8A\xD8\xB1\xD9\x88\xD8\xB2"},
        {"a  b", "a  b"}, // inner space kept
        {"caf\xC3\xA9 ", "caf\xC3\xA9"},
        {"\xE2\x80\x94", "\xE2\x80\x94"}, // an em dash is not space
    };
    for (const auto& [raw, expected] : table) {
        const auto m = MediaMetadata::from(raw, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        EXPECT_EQ(m.title, expected) << (raw ? *raw : "<none>");
    }
}

TEST(MediaMetadata, ArtistWinsOverAlbumArtistAndArtworkComparesByBytes)
{
    // Both the artist and the fallback are present, and the explicit artist wins.
    const auto m = MediaMetadata::from(std::nullopt, std::string("A"), std::string("X"), std::string("B"),
                                       std::vector<uint8_t>{1, 2, 3});
    EXPECT_EQ(m.artist, "A");
    EXPECT_EQ(m.album, "X");
    auto other = m;
    EXPECT_EQ(m, other);
    // Changing one byte of the artwork breaks equality, so artwork is compared by content.
    other.artworkData = std::vector<uint8_t>{1, 2, 4};
    EXPECT_NE(m, other);
}
