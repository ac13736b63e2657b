#include "platform/Dispatch/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using plat::CancelToken;
using namespace std::chrono_literals;

namespace {
using SteadyClock = std::chrono::steady_clock;
}

TEST(WaitUntil, EndsAtTheDeadlineOrAtOnceWhenTheresNothingToWaitFor)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds fromNow;
        bool cancelledBefore;
        bool expected;
        std::chrono::milliseconds atLeast;
    };
    const Case cases[] = {
        {"a deadline ahead is waited for", 120ms, false, true, 120ms},
        {"a deadline already past", -5ms, false, true, 0ms},
        {"a token already cancelled", 10s, true, false, 0ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CancelToken token;
        if (c.cancelledBefore) token.cancel();
        const auto start = SteadyClock::now();
        EXPECT_EQ(plat::waitUntil(start + c.fromNow, token), c.expected);
        const auto took = SteadyClock::now() - start;
        EXPECT_GE(took, c.atLeast);
        EXPECT_LT(took, c.atLeast + 1s);
    }
}

TEST(WaitUntil, CancelFromAnotherThreadEndsTheWaitAtOnce)
{
    CancelToken token;
    auto waiting = std::async(std::launch::async, [&] { return plat::waitUntil(SteadyClock::now() + 30s, token); });
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout) << "it should be waiting";
    const auto start = SteadyClock::now();
    token.cancel();
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
    EXPECT_LT(SteadyClock::now() - start, 100ms);

    // A child token's wait ends with its parent.
    CancelToken parent;
    const CancelToken child = parent.child();
    auto childWait = std::async(std::launch::async, [&] { return plat::waitUntil(SteadyClock::now() + 30s, child); });
    EXPECT_EQ(childWait.wait_for(50ms), std::future_status::timeout);
    parent.cancel();
    ASSERT_EQ(childWait.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(childWait.get());
}
