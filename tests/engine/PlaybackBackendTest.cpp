/*
 * Checks the enum helpers for playback backends and audio bridge modes: each raw string round
 * trips, and parsing accepts only the exact raw spelling. A backend's hash must equal the hash of
 * its raw string. Display capabilities must compare unequal when any one field differs.
 */
#include "engine/AudioBridgeMode.h"
#include "engine/DisplayCapabilities.h"
#include "engine/PlaybackBackend.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace brisen;

TEST(PlaybackBackend, RawValuesRoundTripExactly)
{
    const std::vector<std::pair<PlaybackBackend, std::string>> table{
        {PlaybackBackend::none, "none"},     {PlaybackBackend::brisen, "brisen"},
        {PlaybackBackend::native, "native"}, {PlaybackBackend::software, "software"},
        {PlaybackBackend::audio, "audio"},
    };
    for (const auto& [backend, raw] : table) {
        EXPECT_EQ(toRaw(backend), raw);
        EXPECT_EQ(playbackBackendFromRaw(raw), backend) << raw;
    }
    // Parsing matches raw values exactly: a different case, a surrounding space, an empty string
    // or an unknown name yields no value.
    for (const char* bad : {"Native", " native", "native ", "", "NONE", "hls"})
        EXPECT_FALSE(playbackBackendFromRaw(bad).has_value()) << '"' << bad << '"';
}

// A backend hashes as its raw value, so no two backends share a hash.
TEST(PlaybackBackend, HashesDistinctlyAsItsRawValue)
{
    std::set<size_t> hashes;
    for (PlaybackBackend backend : {PlaybackBackend::none, PlaybackBackend::brisen, PlaybackBackend::native,
                                    PlaybackBackend::software, PlaybackBackend::audio}) {
        const size_t hash = std::hash<PlaybackBackend>()(backend);
        // The hash must equal std::hash of the raw string, so the five distinct raw names give
        // five distinct hashes.
        EXPECT_EQ(hash, std::hash<std::string>()(toRaw(backend))) << toRaw(backend);
        hashes.insert(hash);
    }
    EXPECT_EQ(hashes.size(), 5u);
}

TEST(AudioBridgeMode, RawValuesAndAllCases)
{
    // Fixes both the number of modes and their order in the list.
    ASSERT_EQ(kAllAudioBridgeModes.size(), 2u);
    EXPECT_EQ(kAllAudioBridgeModes[0], AudioBridgeMode::surroundCompat);
    EXPECT_EQ(kAllAudioBridgeModes[1], AudioBridgeMode::lossless);
    EXPECT_EQ(toRaw(AudioBridgeMode::surroundCompat), "surroundCompat");
    EXPECT_EQ(toRaw(AudioBridgeMode::lossless), "lossless");
    EXPECT_EQ(audioBridgeModeFromRaw("lossless"), AudioBridgeMode::lossless);
    EXPECT_EQ(audioBridgeModeFromRaw("surroundCompat"), AudioBridgeMode::surroundCompat);
    for (const char* bad : {"Lossless", "surroundcompat", "flac", ""})
        EXPECT_FALSE(audioBridgeModeFromRaw(bad).has_value()) << bad;
}

TEST(DisplayCapabilities, EveryFieldTakesPartInEquality)
{
    // Each comparison below changes exactly one of the four fields from base, so an equality that
    // ignored any field would make one of them fail.
    const DisplayCapabilities base{true, false, false, false};
    EXPECT_EQ(base, (DisplayCapabilities{true, false, false, false}));
    EXPECT_NE(base, (DisplayCapabilities{true, false, false, true}));
    EXPECT_NE(base, (DisplayCapabilities{true, false, true, false}));
    EXPECT_NE(base, (DisplayCapabilities{true, true, false, false}));
    EXPECT_NE(base, (DisplayCapabilities{false, false, false, false}));
}
