/*
 * Tests plat::CancelToken, a copyable handle whose copies share one cancelled state. Callbacks are
 * added through onCancel and stay registered only while the returned Registration lives. The cases
 * check that a callback runs once, runs at once on the registering thread if the token is already
 * cancelled, and never runs after its registration ends. They also check that child tokens follow
 * their parent, that concurrent cancels run each callback exactly once, and that ending a
 * registration waits for a callback running elsewhere.
 */
#include "platform/Dispatch/CancelToken.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using plat::CancelToken;
using namespace std::chrono_literals;

TEST(CancelToken, CancelIsSharedByCopiesAndCallbacksRunOnce)
{
    CancelToken token;
    CancelToken copy = token;
    int calls = 0;
    auto registration = token.onCancel([&] { ++calls; });
    EXPECT_FALSE(copy.isCancelled());
    // The token is cancelled twice, first through the copy and then through the original, and the
    // callback still runs once.
    copy.cancel();
    token.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(calls, 1);
    // Equality compares the shared state, so a copy is equal and a fresh token is not.
    EXPECT_EQ(token, copy);
    EXPECT_FALSE(token == CancelToken());
}

TEST(CancelToken, CallbackOnCancelledTokenRunsAtOnceOnRegisteringThread)
{
    CancelToken token;
    token.cancel();
    std::thread::id ranOn;
    // The callback runs inside onCancel before it returns, because ranOn is checked straight after
    // with no wait.
    auto registration = token.onCancel([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(CancelToken, ResetRegistrationDropsCallback)
{
    CancelToken token;
    int calls = 0;
    auto registration = token.onCancel([&] { ++calls; });
    // reset ends the registration and leaves it testing false.
    registration.reset();
    EXPECT_FALSE(registration);
    {
        // Leaving this block destroys the registration, which ends it just as reset does, so
        // cancel finds no callbacks.
        auto scoped = token.onCancel([&] { ++calls; });
    }
    token.cancel();
    EXPECT_EQ(calls, 0);
}

TEST(CancelToken, ThrowIfCancelledThrowsCancellationError)
{
    CancelToken token;
    EXPECT_NO_THROW(token.throwIfCancelled());
    token.cancel();
    EXPECT_THROW(token.throwIfCancelled(), plat::CancellationError);
}

TEST(CancelToken, ChildFollowsParentButNotTheOtherWay)
{
    // In "child alone" only the child is cancelled, so the parent stays clear while the child and
    // grandchild report cancelled. A child made from an already cancelled parent starts cancelled.
    struct Case {
        const char* name;
        bool cancelParentFirst; // parent cancelled before the child is made
        bool cancelParent;
        bool cancelChild;
        bool parentExpected;
        bool childExpected;
    };
    const Case cases[] = {
        {"parent cancels child", false, true, false, true, true},
        {"child alone", false, false, true, false, true},
        {"child of cancelled parent", true, false, false, true, true},
        {"neither", false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CancelToken parent;
        if (c.cancelParentFirst) parent.cancel();
        CancelToken child = parent.child();
        // The grandchild shows that cancellation reaches more than one level down; it must always
        // match its child.
        CancelToken grandchild = child.child();
        if (c.cancelParent) parent.cancel();
        if (c.cancelChild) child.cancel();
        EXPECT_EQ(parent.isCancelled(), c.parentExpected);
        EXPECT_EQ(child.isCancelled(), c.childExpected);
        EXPECT_EQ(grandchild.isCancelled(), c.childExpected);
    }
}

TEST(CancelToken, ChildCallbacksRunWhenParentIsCancelled)
{
    CancelToken parent;
    int calls = 0;
    auto child = parent.child();
    // A callback registered on the child runs when only the parent is cancelled.
    auto registration = child.onCancel([&] { ++calls; });
    parent.cancel();
    EXPECT_EQ(calls, 1);
}

TEST(CancelToken, DeadChildrenDoNotKeepCallbacksOnParent)
{
    CancelToken parent;
    int calls = 0;
    // The registration outlives its token: only the parent's link could still reach it.
    CancelToken::Registration registration;
    {
        auto child = parent.child();
        registration = child.onCancel([&] { ++calls; });
    }
    // The child token is gone, so the parent's cancel must not reach the registration, even though
    // the registration is still alive.
    parent.cancel();
    EXPECT_EQ(calls, 0);
}

TEST(CancelToken, ConcurrentCancelRunsEachCallbackExactlyOnce)
{
    for (int round = 0; round < 50; ++round) {
        CancelToken token;
        std::atomic<int> calls{0};
        std::vector<CancelToken::Registration> registrations;
        // Eight callbacks and four threads race to cancel one shared state. The race is repeated
        // 50 times to vary the interleaving, and every round must count exactly 8 calls.
        for (int i = 0; i < 8; ++i) registrations.push_back(token.onCancel([&] { calls.fetch_add(1); }));
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) threads.emplace_back([token] { token.cancel(); });
        for (auto& t : threads) t.join();
        EXPECT_EQ(calls.load(), 8);
    }
}

TEST(CancelToken, ResetWaitsForCallbackRunningOnAnotherThread)
{
    CancelToken token;
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    auto registration = token.onCancel([&] {
        entered = true;
        std::this_thread::sleep_for(50ms);
        finished = true;
    });
    std::thread canceller([token] { token.cancel(); });
    while (!entered) std::this_thread::yield();
    // reset is called while the callback sleeps on the canceller thread and must block until the
    // callback returns, so finished is already true; otherwise the callback could still touch
    // captured state after the caller went on.
    registration.reset();
    EXPECT_TRUE(finished.load());
    canceller.join();
}

TEST(CancelToken, CallbackMayEndItsOwnRegistration)
{
    CancelToken token;
    CancelToken::Registration registration;
    int calls = 0;
    // The callback ends its own registration from inside the cancel. reset waits for a running
    // callback, so this reentry on the same thread must neither wait on itself nor run the
    // callback again.
    registration = token.onCancel([&] {
        ++calls;
        registration.reset();
    });
    token.cancel();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(registration);
}
