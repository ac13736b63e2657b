/*
 * Checks two small lookup helpers against fixed tables: audioChannelLayoutTag, which turns a
 * channel count into a 32-bit tag, and FontAttachment's MIME and extension sets. Each assertion
 * compares whole results, so any added or changed entry must be mirrored here.
 */
#include "engine/Support/AudioChannelLayoutTag.h"
#include "engine/FontAttachment.h"

#include <gtest/gtest.h>

using brisen::audioChannelLayoutTag;

TEST(AudioChannelLayoutTag, MapsCountsToLayouts)
{
    // In every row the low 16 bits equal the channel count. Zero and the counts from nine up share
    // one high part, so 65535 still fits without carrying into it.
    const std::vector<std::pair<int32_t, uint32_t>> table{
        {0, 0x930000},  {1, 0x640001},
        {2, 0x650002},  {3, 0x710003},
        {4, 0x6C0004},  {5, 0x750005},
        {6, 0x790006},  {7, 0x7D0007},
        {8, 0x7F0008},  {9, 0x930009},
        {10, 0x93000A}, {12, 0x93000C},
        {24, 0x930018}, {65535, 0x930000 + 65535},
    };
    for (const auto& [channels, tag] : table)
        EXPECT_EQ(audioChannelLayoutTag(channels), tag) << channels << " channels";
}

TEST(FontAttachment, ClassificationSets)
{
    const auto& mimes = brisen::FontAttachment::fontMIMEs();
    // Exactly nine MIME types are expected but only four are named below, so adding a type breaks
    // this count.
    EXPECT_EQ(mimes.size(), 9u);
    for (const char* m : {"font/ttf", "application/x-truetype-font", "application/vnd.ms-opentype", "font/collection"})
        EXPECT_TRUE(mimes.count(m)) << m;
    EXPECT_FALSE(mimes.count("image/png"));
    EXPECT_EQ(brisen::FontAttachment::fontExtensions(), (std::set<std::string>{"ttf", "otf", "ttc"}));
}
