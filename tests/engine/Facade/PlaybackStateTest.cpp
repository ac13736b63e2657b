/*
 * Pins the equality rules of the two state types. An error state compares by its message, so two
 * empty-text errors are equal yet differ from idle. A phase compares by its kind and its payload,
 * so stalled with and without reconnecting differ, and a stalled phase is not rebuffering.
 */
#include "engine/PlaybackPhase.h"
#include "engine/Facade/PlaybackState.h"

#include <gtest/gtest.h>

using brisen::PlaybackPhase;
using brisen::PlaybackState;

TEST(PlaybackState, ErrorComparesByText)
{
    EXPECT_EQ(PlaybackState::error(""), PlaybackState::error(""));
    EXPECT_EQ(PlaybackState::error("").errorMessage(), "");
    EXPECT_EQ(PlaybackState::error("Failed to load: x"), PlaybackState::error("Failed to load: x"));
    EXPECT_NE(PlaybackState::error("Failed to load: x"), PlaybackState::error("Failed to load: y"));
    EXPECT_NE(PlaybackState::error(""), PlaybackState::idle());
    EXPECT_EQ(PlaybackState::idle(), PlaybackState::idle());
    EXPECT_NE(PlaybackState::playing(), PlaybackState::paused());
}

TEST(PlaybackPhase, EqualityCoversPayloads)
{
    EXPECT_EQ(PlaybackPhase::idle(), PlaybackPhase::idle());
    EXPECT_NE(PlaybackPhase::stalled(true), PlaybackPhase::stalled(false));
    EXPECT_EQ(PlaybackPhase::stalled(true), PlaybackPhase::stalled(true));
    EXPECT_NE(PlaybackPhase::error("a"), PlaybackPhase::error("b"));
    EXPECT_EQ(PlaybackPhase::error("a"), PlaybackPhase::error("a"));
    EXPECT_NE(PlaybackPhase::stalled(false), PlaybackPhase::rebuffering());
    EXPECT_NE(PlaybackPhase::seeking(), PlaybackPhase::playing());
    // The reconnecting flag appears in the text form as the word in brackets.
    EXPECT_EQ(PlaybackPhase::stalled(true).toString(), "stalled(reconnecting)");
}
