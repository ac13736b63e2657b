/*
 * Tests the recognition cache through its static store, lookup and clear calls. That state
 * outlives a single test, so each test clears it before and after use.
 */
#include "engine/Disc/DiscRecognitionCache.h"

#include <gtest/gtest.h>

using namespace brisen;

namespace {
// Every field of the result depends on index, so results from different stores compare unequal.
DiscRecognition rec(int64_t index) { return DiscRecognition{"mpeg", {}, index, {{index, 1}}}; }
} // namespace

TEST(DiscRecognitionCache, KeysCarryTheTitleChoice)
{
    DiscRecognitionCache::clear();
    DiscRecognitionCache::store("k", std::nullopt, rec(1));
    DiscRecognitionCache::store("k", 2, rec(2));
    // A store with no title choice is found by lookup with std::nullopt, while the store under
    // choice 2 sits beside it under the same key.
    EXPECT_EQ(DiscRecognitionCache::lookup("k", std::nullopt), rec(1));
    EXPECT_EQ(DiscRecognitionCache::lookup("k", -1), rec(1)); // no choice is stored as -1
    EXPECT_EQ(DiscRecognitionCache::lookup("k", 2), rec(2));
    // A stored choice of 2 does not answer a lookup for 0. The miss converts to false.
    EXPECT_FALSE(DiscRecognitionCache::lookup("k", 0));
    DiscRecognitionCache::clear();
    EXPECT_FALSE(DiscRecognitionCache::lookup("k", std::nullopt));
}

TEST(DiscRecognitionCache, EvictsTheLeastRecentlyUsedOfSix)
{
    struct Case {
        bool touchFirst;
        const char* evicted;
        const char* kept;
    };
    // Six stores fill the cache and the seventh evicts the oldest. That is k0, unless a lookup of
    // k0 first makes k1 the least recently used.
    for (const Case c : {Case{false, "k0", "k1"}, Case{true, "k1", "k0"}}) {
        DiscRecognitionCache::clear();
        for (int i = 0; i < 6; ++i)
            DiscRecognitionCache::store(std::string("k").append(std::to_string(i)), std::nullopt, rec(i));
        if (c.touchFirst) {
            EXPECT_TRUE(DiscRecognitionCache::lookup("k0", std::nullopt));
        }
        DiscRecognitionCache::store("k6", std::nullopt, rec(6));
        EXPECT_FALSE(DiscRecognitionCache::lookup(c.evicted, std::nullopt)) << c.evicted;
        EXPECT_TRUE(DiscRecognitionCache::lookup(c.kept, std::nullopt)) << c.kept;
        EXPECT_TRUE(DiscRecognitionCache::lookup("k6", std::nullopt));
    }
    // Replacing a stored key evicts nothing.
    DiscRecognitionCache::store("k6", std::nullopt, rec(60));
    EXPECT_EQ(DiscRecognitionCache::lookup("k6", std::nullopt), rec(60));
    // k2 is still present, which shows that storing k6 again replaced its entry and evicted
    // nothing.
    EXPECT_TRUE(DiscRecognitionCache::lookup("k2", std::nullopt));
    DiscRecognitionCache::clear();
}
