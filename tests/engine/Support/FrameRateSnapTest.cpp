/*
 * Pins FrameRateSnap::snap, which maps a measured frame rate either to a standard rate or to
 * nothing. One table lists the exact value expected for each input. The function must return these
 * literal constants, because EXPECT_EQ on optional doubles compares them exactly.
 */
#include "engine/Support/FrameRateSnap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

using brisen::FrameRateSnap;

TEST(FrameRateSnap, MeasuredRatesSnapToTheNearestStandardRate)
{
    // 24.0 itself snaps to 23.976, and that window reaches down to 23.5 and up to at least 24.05.
    // 24.3 and 24.5 go to 24.0, while 23.49 falls outside both windows. Rates between standards
    // (27), too low (15), too high (120), zero, negative and non-finite inputs all yield nullopt.
    const std::vector<std::pair<double, std::optional<double>>> table = {{24.0, 23.976},
                                                                         {23.98, 23.976},
                                                                         {23.5, 23.976},
                                                                         {24.05, 23.976},
                                                                         {24.3, 24.0},
                                                                         {24.5, 24.0},
                                                                         {23.49, std::nullopt},
                                                                         {25.0, 25.0},
                                                                         {29.97, 29.97},
                                                                         {29.9, 29.97},
                                                                         {30.2, 30.0},
                                                                         {47.9, 48.0},
                                                                         {59.94, 59.94},
                                                                         {60.4, 60.0},
                                                                         {27.0, std::nullopt},
                                                                         {15.0, std::nullopt},
                                                                         {120.0, std::nullopt},
                                                                         {0.0, std::nullopt},
                                                                         {-25.0, std::nullopt},
                                                                         {INFINITY, std::nullopt},
                                                                         {-INFINITY, std::nullopt},
                                                                         {NAN, std::nullopt}};
    // Streaming fps into the message names the failing row, and NaN and the infinities print too.
    for (const auto& [fps, want] : table) EXPECT_EQ(FrameRateSnap::snap(fps), want) << fps;
}
