/*
 * Checks NativeSubtitleCueStore, which keeps text cues keyed by their start and end in whole
 * milliseconds plus their text. It drops repeats and any cue it cannot key, and answers window
 * queries in play time after subtracting a shift. Appends, whole replacements, reset and the
 * SessionCueStore interface all go through the same de-duplication. The threaded tests check that
 * readers of windows, snapshots and coverage never see a half-written state. NativeSubtitleTrack's
 * same-language rank is checked at the end.
 */
#include "engine/Subtitles/NativeSubtitleCueStore.h"
#include "engine/Subtitles/NativeSubtitleTrack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using brisen::NativeSubtitleCueStore;
using brisen::NativeSubtitleTrack;
using brisen::SubtitleCue;
using Cue = NativeSubtitleCueStore::Cue;

namespace {

SubtitleCue text(int64_t id, double start, double end, const std::string& body) { return {id, start, end, body}; }

std::vector<std::string> texts(const std::vector<SubtitleCue>& cues)
{
    std::vector<std::string> out;
    // Image cues have no text, so they show as <image>.
    for (const auto& c : cues) out.push_back(c.text().value_or("<image>"));
    return out;
}

} // namespace

TEST(NativeSubtitleCueStoreTest, DeduplicatesByMillisecondTimesAndText)
{
    NativeSubtitleCueStore store;
    // 12.5004 and 13.9996 round to 12500 and 14000 ms, the same key as the first cue, so the third
    // cue is dropped and the first keeps its id.
    store.append({text(1, 12.5, 14.0, "Hi"), text(2, 13.0, 20.0, "B"), text(3, 12.5004, 13.9996, "Hi")});
    EXPECT_EQ(texts(store.snapshotCues()), (std::vector<std::string>{"Hi", "B"}));
    EXPECT_EQ(store.snapshotCues()[0].id, 1);
    EXPECT_DOUBLE_EQ(store.maxCueEndSeconds(), 20.0);

    // Same text at other times, other text at the same times: both kept.
    store.append({text(4, 12.501, 14.0, "Hi"), text(5, 12.5, 14.0, "Hi!")});
    EXPECT_EQ(store.cueCount(), 4u);
    // The key joins start ms, end ms and text with '|'; a negative start keeps its sign, and -12.5
    // ms comes out as -13.
    EXPECT_EQ(NativeSubtitleCueStore::key(12.5, 14.0, "Hi"), "12500|14000|Hi");
    EXPECT_EQ(NativeSubtitleCueStore::key(-0.0125, 1.0005, "x"), "-13|1001|x");
}

TEST(NativeSubtitleCueStoreTest, SkipsImageCuesAndTimesThatCannotBeKeyed)
{
    NativeSubtitleCueStore store;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Image cues, NaN or infinite times, and times too large to key are all skipped, leaving the
    // store empty with a max end of 0.
    store.append({SubtitleCue{1, 1, 50, brisen::SubtitleImage{}}, text(2, nan, 2, "a"), text(3, 1, inf, "b"),
                  text(4, 1e300, 1e301, "c")});
    EXPECT_EQ(store.cueCount(), 0u);
    EXPECT_FALSE(store.hasCues());
    EXPECT_EQ(store.maxCueEndSeconds(), 0.0);
    store.append({text(5, 1, 2, "kept")});
    EXPECT_EQ(texts(store.snapshotCues()), std::vector<std::string>{"kept"});
}

TEST(NativeSubtitleCueStoreTest, ReplaceKeepsFinishedAndShiftResetClearsFinished)
{
    NativeSubtitleCueStore store;
    store.append({text(1, 1, 5, "a")});
    // Coverage is the latest cue end less the shift: 5 - 3 = 2 s.
    store.setShiftSeconds(3);
    store.markFinished();
    EXPECT_DOUBLE_EQ(store.coverageEndSeconds(), 2.0);

    // Replacing keeps both the finished flag and the shift.
    store.replaceCues({});
    EXPECT_EQ(store.cueCount(), 0u);
    EXPECT_TRUE(store.isFinished());
    EXPECT_DOUBLE_EQ(store.shiftSeconds(), 3.0);
    EXPECT_EQ(store.coverageEndSeconds(), 0.0) << "an empty store covers nothing whatever its shift";

    store.replaceCues({text(2, 1, 5, "a"), text(3, 1, 5, "a")});
    EXPECT_EQ(store.cueCount(), 1u) << "replacing forgets old keys but still de-duplicates the new list";

    // Reset clears the cues, the keys and the finished flag but leaves the shift at 3.
    store.reset();
    EXPECT_EQ(store.cueCount(), 0u);
    EXPECT_FALSE(store.isFinished());
    EXPECT_DOUBLE_EQ(store.shiftSeconds(), 3.0);
    store.append({text(4, 1, 5, "a")});
    EXPECT_EQ(store.cueCount(), 1u) << "reset forgets the keys";
}

TEST(NativeSubtitleCueStoreTest, WindowQuery)
{
    struct Case {
        const char* name;
        double shift;
        std::vector<SubtitleCue> cues;
        double start, end;
        std::vector<Cue> expected;
    };
    // A cue matches only if it overlaps the open window, so touching either edge is not enough.
    const Case cases[] = {
        {"edges are strict",
         0,
         {text(1, 5, 10, "ends at start"), text(2, 19, 25, "overlaps"), text(3, 20, 21, "starts at end")},
         10,
         20,
         {{19, 25, "overlaps"}}},
        {"shift subtracted and clamped at zero", 100, {text(1, 95, 105, "x")}, 0, 10, {{0, 5, "x"}}},
        {"sorted by start, equal starts in arrival order",
         0,
         {text(1, 3, 4, "late"), text(2, 1, 2, "first"), text(3, 1, 3, "second")},
         0,
         10,
         {{1, 2, "first"}, {1, 3, "second"}, {3, 4, "late"}}},
        {"whole programme",
         0,
         {text(1, 7000, 7001, "far")},
         0,
         std::numeric_limits<double>::max(),
         {{7000, 7001, "far"}}},
    };
    for (const auto& c : cases) {
        NativeSubtitleCueStore store;
        // With a shift of 100, the cue at 95–105 becomes -5–5, and its start is clamped to 0.
        store.setShiftSeconds(c.shift);
        store.append(c.cues);
        EXPECT_EQ(store.cuesInWindow(c.start, c.end), c.expected) << c.name;
    }
}

TEST(NativeSubtitleCueStoreTest, SessionAppendsGoThroughTheSameDeduplication)
{
    NativeSubtitleCueStore store;
    brisen::SessionCueStore& session = store;
    // Session cues carry no id. The repeated pair collapses to one, and the later append with the
    // same times and text adds nothing.
    session.appendCues({{1, 2, "a"}, {1, 2, "a"}, {2, 3, "b"}});
    store.append({text(9, 1, 2, "a")});
    EXPECT_EQ(store.cueCount(), 2u);
    EXPECT_DOUBLE_EQ(session.maxCueEndSeconds(), 3.0);
    EXPECT_TRUE(session.hasCues());
}

TEST(NativeSubtitleCueStoreTest, ConcurrentFillAndQuery)
{
    NativeSubtitleCueStore store;
    constexpr int kWriters = 4;
    constexpr int kCuesPerWriter = 400;
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    // Writers overlap: every cue is written by two of them, as the tap and a reader would.
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&store, w] {
            for (int i = 0; i < kCuesPerWriter; ++i) {
                // Writers 0 and 1 write cues 0 to 399 and writers 2 and 3 write 400 to 799, so 800
                // distinct cues each arrive twice.
                const int n = (w / 2) * kCuesPerWriter + i;
                store.append({text(n, n * 0.5, n * 0.5 + 1.0, "cue " + std::to_string(n))});
            }
        });
    }
    std::atomic<int> badReads{0};
    // Checks that each window stays sorted by start and that coverage never goes negative while
    // the writers append.
    threads.emplace_back([&] {
        while (!done.load()) {
            const auto window = store.cuesInWindow(0, 1e9);
            for (size_t i = 1; i < window.size(); ++i)
                if (window[i - 1].start > window[i].start) badReads.fetch_add(1);
            if (store.coverageEndSeconds() < 0) badReads.fetch_add(1);
            (void)store.snapshotCues();
        }
    });
    for (int i = 0; i < kWriters; ++i) threads[static_cast<size_t>(i)].join();
    done = true;
    threads.back().join();

    EXPECT_EQ(badReads.load(), 0);
    EXPECT_EQ(store.cueCount(), static_cast<size_t>(kWriters / 2 * kCuesPerWriter));
    // The last cue, 799, ends at 799 × 0.5 + 1 = 400.5 s.
    EXPECT_DOUBLE_EQ(store.maxCueEndSeconds(), (kWriters / 2 * kCuesPerWriter - 1) * 0.5 + 1.0);
}

// The caption store is rewritten whole on the main thread while the segment provider reads it
// and the load road moves its shift: a reader sees one caption snapshot or the next, never a
// mix, and never a coverage that belongs to neither.
TEST(NativeSubtitleCueStoreTest, WholeRewritesAreSeenWholeByConcurrentReaders)
{
    NativeSubtitleCueStore store;
    constexpr int kSnapshots = 300;
    constexpr int kCuesPerSnapshot = 8;
    // Generation g has eight cues starting at g, g + 0.25 and so on, each 0.2 s long and all with
    // the text g<g>. A mixed window would therefore hold two texts or a count other than eight.
    const auto snapshot = [](int generation) {
        std::vector<SubtitleCue> cues;
        for (int i = 0; i < kCuesPerSnapshot; ++i)
            cues.push_back(
                text(i, generation + i * 0.25, generation + i * 0.25 + 0.2, "g" + std::to_string(generation)));
        return cues;
    };
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread writer([&] {
        for (int g = 1; g <= kSnapshots; ++g) store.replaceCues(snapshot(g));
        store.markFinished();
    });
    std::thread shifter([&] {
        for (int i = 0; !done.load(); ++i) store.setShiftSeconds(i % 2 ? 0.5 : 0.0);
    });
    std::thread provider([&] {
        while (!done.load()) {
            const auto window = store.cuesInWindow(0, 1e9);
            if (!window.empty() && window.size() != size_t(kCuesPerSnapshot)) torn.fetch_add(1);
            for (const auto& cue : window)
                if (cue.text != window.front().text) torn.fetch_add(1);
            const auto cues = store.snapshotCues();
            if (!cues.empty() && cues.size() != size_t(kCuesPerSnapshot)) torn.fetch_add(1);
            const double coverage = store.coverageEndSeconds();
            // Real coverage lies between the first generation's end less a 0.5 shift (2.95 - 0.5 =
            // 2.45) and the last generation's 301.95. The bounds 0.5 and 302 enclose that range.
            if (coverage != 0 && (coverage < 0.5 || coverage > kSnapshots + 2)) torn.fetch_add(1);
            (void)store.isFinished();
        }
    });
    writer.join();
    done = true;
    shifter.join();
    provider.join();
    // The shift goes back to 0, so the final coverage is the last generation's end: 300 + 7 × 0.25
    // + 0.2 = 301.95.
    store.setShiftSeconds(0);

    EXPECT_EQ(torn.load(), 0);
    EXPECT_TRUE(store.isFinished());
    EXPECT_EQ(store.cueCount(), size_t(kCuesPerSnapshot));
    EXPECT_DOUBLE_EQ(store.coverageEndSeconds(), kSnapshots + (kCuesPerSnapshot - 1) * 0.25 + 0.2);
}

TEST(NativeSubtitleTrackTest, SameLanguageRank)
{
    const std::vector<NativeSubtitleTrack> tracks{
        {0, "en", "English"},         {1, "fr", "French"},    {2, "en", "English 2"},
        {3, std::nullopt, "Unknown"}, {4, "en", "English 3"},
    };
    // Rank counts the earlier tracks with the same language: position 2 has one English track
    // before it and 4 has two. No language, a lone French track or a position past the end all
    // give 0.
    const std::pair<int64_t, int64_t> cases[] = {{0, 0}, {2, 1}, {4, 2}, {3, 0}, {5, 0}, {1, 0}};
    for (const auto& [position, rank] : cases)
        EXPECT_EQ(NativeSubtitleTrack::sameLanguageRank(position, tracks), rank) << position;
    EXPECT_EQ(NativeSubtitleTrack::sameLanguageRank(1, {{0, "EN", "a"}, {1, "en", "b"}}), 0) << "case-sensitive";
}
