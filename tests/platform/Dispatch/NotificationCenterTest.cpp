/*
 * Tests plat::NotificationCenter, which calls the observers of a name in the order they were added
 * and stops calling one once its Subscription ends. Observers may post and end subscriptions
 * during a delivery, and a subscription may end after its centre is destroyed.
 */
#include "platform/Dispatch/NotificationCenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(NotificationCenter, DeliversByNameInOrderAndStopsAfterUnsubscribe)
{
    plat::NotificationCenter center;
    std::vector<std::string> log;
    plat::Subscription once;
    auto a = center.addObserver("vezl.willTerminate", [&] { log.push_back("a"); });
    // This observer ends its own subscription during the first post, so the second post calls only
    // "a". A name with no observers calls nothing.
    once = center.addObserver("vezl.willTerminate", [&] {
        log.push_back("once");
        once.reset();
    });
    auto other = center.addObserver("vezl.checkForUpdates", [&] { log.push_back("updates"); });
    center.post("vezl.willTerminate");
    center.post("vezl.willTerminate");
    center.post("vezl.unknown");
    EXPECT_EQ(log, (std::vector<std::string>{"a", "once", "a"}));
    a.reset();
    center.post("vezl.checkForUpdates");
    center.post("vezl.willTerminate");
    EXPECT_EQ(log, (std::vector<std::string>{"a", "once", "a", "updates"}));
}

TEST(NotificationCenter, PostingFromAnObserverAndOutlivingTheCenter)
{
    auto center = std::make_unique<plat::NotificationCenter>();
    int second = 0;
    // Posting "second" from an observer of "first" delivers at once, before the outer post
    // returns.
    auto chain = center->addObserver("first", [&] { center->post("second"); });
    auto counter = center->addObserver("second", [&] { ++second; });
    center->post("first");
    EXPECT_EQ(second, 1);
    center.reset();
    counter.reset(); // ending after the centre is gone is harmless
    EXPECT_EQ(&plat::NotificationCenter::defaultCenter(), &plat::NotificationCenter::defaultCenter());
}
