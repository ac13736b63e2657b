/*
 * Tests TransportControllable::clampRate, which limits a requested playback rate depending on
 * whether the audio host plays it. The rows show a 2.0 ceiling without audio host playback and a
 * 3.0 ceiling with it. Zero passes through, and refusal comes back as nullopt.
 */
#include "engine/TransportControllable.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

using brisen::TransportControllable;

TEST(TransportControllable, RateClamp)
{
    struct Case {
        float requested;
        bool audioHostPlays;
        std::optional<float> expected;
    };
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {1.0f, false, 1.0f},
        {2.5f, false, 2.0f},
        {2.5f, true, 2.5f},
        {4.0f, true, 3.0f},
        {0.5f, true, 0.5f},
        {0.0f, false, 0.0f},
        // Refused: no host can play them, and NaN would pass every comparison-based clamp.
        {nan, false, std::nullopt},
        {nan, true, std::nullopt},
        {inf, false, std::nullopt},
        {-inf, true, std::nullopt},
        {-1.0f, false, std::nullopt},
        {-0.5f, true, std::nullopt},
    };
    for (const auto& c : cases) {
        // Labels each row by rate and host so a failure is identifiable; "video" marks rows where
        // audioHostPlays is false.
        SCOPED_TRACE(std::to_string(c.requested) + (c.audioHostPlays ? " audio" : " video"));
        EXPECT_EQ(TransportControllable::clampRate(c.requested, c.audioHostPlays), c.expected);
    }
}
