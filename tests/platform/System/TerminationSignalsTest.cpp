#include "platform/System/TerminationSignals.h"

#include "tests/support/EventLoop.h"
#include "tests/support/ExpectedWarnings.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

using plat::TerminationSignals;

namespace {
std::atomic<int> g_outsideHandlerCalls{0};
void outsideHandler(int) { ++g_outsideHandlerCalls; }
} // namespace

// Each signal arrives on the main thread as a call, none is lost when two come at once, and
// the handlers that were there before come back afterwards.
TEST(TerminationSignals, DeliversEachSignalOnTheEventLoopAndRestoresThePreviousHandlers)
{
    std::signal(SIGTERM, outsideHandler);
    {
        std::vector<int> received;
        TerminationSignals signals([&](int signal) { received.push_back(signal); });
        ASSERT_TRUE(signals.isInstalled());
        std::raise(SIGTERM);
        std::raise(SIGHUP);
        EXPECT_TRUE(received.empty()) << "the call waits for the event loop";
        ASSERT_TRUE(vezl::test::waitUntil([&] { return received.size() == 2; }));
        EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGHUP}));
        std::raise(SIGINT);
        ASSERT_TRUE(vezl::test::waitUntil([&] { return received.size() == 3; }));
        EXPECT_EQ(g_outsideHandlerCalls.load(), 0);

        vezl::test::ExpectedWarnings expected({"vezl.system"});
        TerminationSignals second([](int) {});
        EXPECT_FALSE(second.isInstalled());
        EXPECT_EQ(expected.count(), 1);
    }
    std::raise(SIGTERM);
    EXPECT_EQ(g_outsideHandlerCalls.load(), 1);
    std::signal(SIGTERM, SIG_DFL);
}
