/*
 * Checks that LoadOptions has the expected default for each of its fields and that its equality
 * operator compares them all. Each test builds values with default construction, aggregate
 * initialisation or single-field changes and then compares them with EXPECT_EQ and EXPECT_NE.
 * Together the tests pin the field count at 22, pin the positional field order used by aggregate
 * initialisation, and show how maps, ordered lists and strings take part in comparison.
 */
#include "engine/LoadOptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using brisen::AudioBridgeMode;
using brisen::ExternalSubtitleTrack;
using brisen::LoadOptions;

TEST(LoadOptions, DefaultsMatchTheDocumentedValues)
{
    const LoadOptions o;
    EXPECT_FALSE(o.omitCriteriaColorExtensions);
    EXPECT_FALSE(o.suppressDisplayCriteria);
    EXPECT_TRUE(o.httpHeaders.empty());
    EXPECT_FALSE(o.keepDvh1TagWithoutDV);
    EXPECT_TRUE(o.matchContentEnabled);
    EXPECT_FALSE(o.panelIsInHDRMode);
    EXPECT_EQ(o.audioBridgeMode, AudioBridgeMode::surroundCompat);
    EXPECT_FALSE(o.isLive);
    EXPECT_FALSE(o.audioOnly);
    EXPECT_FALSE(o.dvrWindowSeconds.has_value());
    EXPECT_FALSE(o.nativeRemoteHLS);
    EXPECT_FALSE(o.preserveASSMarkup);
    EXPECT_FALSE(o.prepareNativeSubtitles);
    EXPECT_FALSE(o.eagerNativeSubtitleReaders);
    EXPECT_TRUE(o.nativeSubtitlePreferredLanguages.empty());
    EXPECT_FALSE(o.probesize.has_value());
    EXPECT_FALSE(o.maxAnalyzeDuration.has_value());
    EXPECT_TRUE(o.preferredAudioLanguages.empty());
    EXPECT_TRUE(o.preferredSubtitleLanguages.empty());
    EXPECT_TRUE(o.externalSubtitles.empty());
    EXPECT_FALSE(o.forwardBufferSegments.has_value());
    EXPECT_FALSE(o.isLiveRejoin);
}

TEST(LoadOptions, DefaultEqualsEverythingSpelledOutAtItsDefault)
{
    // The positional values must follow the declaration order of LoadOptions exactly, 22 of them,
    // so a field added, removed or moved breaks this initialiser or this comparison.
    LoadOptions spelled{false, false,        {},           false, true,  false, AudioBridgeMode::surroundCompat,
                        false, false,        std::nullopt, false, false, false, false,
                        {},    std::nullopt, std::nullopt, {},    {},    {},    std::nullopt,
                        false};
    EXPECT_EQ(LoadOptions(), spelled);
    // Flipping only the last positional value shows that equality reaches the final field and not
    // just a prefix of them.
    spelled.isLiveRejoin = true;
    EXPECT_NE(LoadOptions(), spelled);
}

// Every field takes part in equality: changing any single one makes the value differ.
TEST(LoadOptions, EveryFieldTakesPartInEquality)
{
    // Several changes set an optional to a zero value (dvrWindowSeconds = 0.0, probesize = 0).
    // This shows that an engaged optional holding zero still differs from an empty one, so
    // comparison looks at presence as well as value.
    const std::vector<std::pair<const char*, std::function<void(LoadOptions&)>>> changes{
        {"omitCriteriaColorExtensions", [](LoadOptions& o) { o.omitCriteriaColorExtensions = true; }},
        {"suppressDisplayCriteria", [](LoadOptions& o) { o.suppressDisplayCriteria = true; }},
        {"httpHeaders", [](LoadOptions& o) { o.httpHeaders["Referer"] = "http://127.0.0.1/"; }},
        {"keepDvh1TagWithoutDV", [](LoadOptions& o) { o.keepDvh1TagWithoutDV = true; }},
        {"matchContentEnabled", [](LoadOptions& o) { o.matchContentEnabled = false; }},
        {"panelIsInHDRMode", [](LoadOptions& o) { o.panelIsInHDRMode = true; }},
        {"audioBridgeMode", [](LoadOptions& o) { o.audioBridgeMode = AudioBridgeMode::lossless; }},
        {"isLive", [](LoadOptions& o) { o.isLive = true; }},
        {"audioOnly", [](LoadOptions& o) { o.audioOnly = true; }},
        {"dvrWindowSeconds", [](LoadOptions& o) { o.dvrWindowSeconds = 0.0; }},
        {"nativeRemoteHLS", [](LoadOptions& o) { o.nativeRemoteHLS = true; }},
        {"preserveASSMarkup", [](LoadOptions& o) { o.preserveASSMarkup = true; }},
        {"prepareNativeSubtitles", [](LoadOptions& o) { o.prepareNativeSubtitles = true; }},
        {"eagerNativeSubtitleReaders", [](LoadOptions& o) { o.eagerNativeSubtitleReaders = true; }},
        {"nativeSubtitlePreferredLanguages", [](LoadOptions& o) { o.nativeSubtitlePreferredLanguages = {"ar"}; }},
        {"probesize", [](LoadOptions& o) { o.probesize = 0; }},
        {"maxAnalyzeDuration", [](LoadOptions& o) { o.maxAnalyzeDuration = 60000000; }},
        {"preferredAudioLanguages", [](LoadOptions& o) { o.preferredAudioLanguages = {"en"}; }},
        {"preferredSubtitleLanguages", [](LoadOptions& o) { o.preferredSubtitleLanguages = {"ar"}; }},
        {"externalSubtitles",
         [](LoadOptions& o) { o.externalSubtitles.push_back(ExternalSubtitleTrack("/tmp/a.srt")); }},
        {"forwardBufferSegments", [](LoadOptions& o) { o.forwardBufferSegments = 3; }},
        {"isLiveRejoin", [](LoadOptions& o) { o.isLiveRejoin = true; }},
    };
    // Pins the table at 22 entries, the same count as the positional values above, so a field with
    // no entry here shows up as a size mismatch.
    ASSERT_EQ(changes.size(), 22u);
    for (const auto& [field, change] : changes) {
        LoadOptions changed;
        change(changed);
        // Each case starts from a fresh default, so a failure names exactly one field through the
        // streamed label.
        EXPECT_NE(changed, LoadOptions()) << field;
    }
}

TEST(LoadOptions, CollectionsCompareByContentNotOrderOfInsertion)
{
    LoadOptions a;
    // The initializer list and the two subscript assignments below insert the same pairs in
    // opposite orders. Equality therefore has to hold by key and value, not by insertion order.
    a.httpHeaders = {{"User-Agent", "Vezl"}, {"Referer", "http://127.0.0.1/"}};
    LoadOptions b;
    b.httpHeaders["Referer"] = "http://127.0.0.1/";
    b.httpHeaders["User-Agent"] = "Vezl";
    EXPECT_EQ(a, b);

    a.preferredAudioLanguages = {"ar", "en"};
    b.preferredAudioLanguages = {"en", "ar"};
    // Language preference lists are sequences, so the same languages in a different order make the
    // two values unequal.
    EXPECT_NE(a, b) << "preference lists are ordered";

    LoadOptions c;
    c.externalSubtitles.emplace_back("/tmp/a.srt", "Arabic");
    LoadOptions d;
    d.externalSubtitles.emplace_back("/tmp/a.srt", "Arabic ");
    // The second constructor argument differs only by a trailing space. The comparison sees that
    // difference, so this field is compared as given, with no trimming.
    EXPECT_NE(c, d);
}
