/*
 * Checks that fourccString renders each byte of a code as its ASCII character when printable and
 * as a dot otherwise, with 32 through 126 counted as printable.
 */
#include "engine/Diagnostics/FourccString.h"

#include <gtest/gtest.h>

TEST(FourccString, PrintableBytesAndDots)
{
    const std::vector<std::pair<uint32_t, std::string>> table{
        {0x61766331, "avc1"}, {0x68766331, "hvc1"}, {1, "...."}, {0x20617E7F, " a~."}, // 32 and 126 print, 127 does not
        {0xFF000041, "...A"},
    };
    for (const auto& [code, text] : table) EXPECT_EQ(brisen::fourccString(code), text) << std::hex << code;
}
