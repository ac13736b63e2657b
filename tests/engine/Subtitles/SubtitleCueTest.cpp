/*
 * Checks that cue equality compares only id, start and end, ignoring the body, and that text() is
 * empty for images but present for an empty string.
 */
#include "engine/Subtitles/Cues/SubtitleCue.h"

#include <gtest/gtest.h>

#include <cmath>

using brisen::SubtitleCue;
using brisen::SubtitleImage;

TEST(SubtitleCue, EqualityIgnoresTheBody)
{
    const SubtitleCue text{7, 1.5, 3.0, std::string("hello")};
    const SubtitleCue image{7, 1.5, 3.0, SubtitleImage{QImage(4, 4, QImage::Format_ARGB32), QRectF(0, 0, 4, 4)}};
    EXPECT_EQ(text, image);
    EXPECT_NE(text, (SubtitleCue{8, 1.5, 3.0, std::string("hello")}));
    EXPECT_NE(text, (SubtitleCue{7, 1.5, 3.1, std::string("hello")}));
    EXPECT_NE(text, (SubtitleCue{7, 1.4, 3.0, std::string("hello")}));

    const SubtitleCue nan{7, std::nan(""), 3.0, std::string("x")};
    // Built on ==, which is false for NaN, so a cue with a NaN time is unequal even to itself.
    EXPECT_NE(nan, nan) << "a NaN time never equals";
}

TEST(SubtitleCue, TextOfBodies)
{
    const SubtitleCue image{1, 0, 1, SubtitleImage{}};
    EXPECT_FALSE(image.text().has_value());
    const SubtitleCue empty{1, 0, 1, std::string()};
    ASSERT_TRUE(empty.text().has_value());
    EXPECT_EQ(*empty.text(), "");
}
