/*
 * Tests plat::Published<T>, a value that calls each new sink with the current value at once and
 * then with every assigned value, synchronously on the assigning thread. It also tests
 * SubscriptionBag, which holds Subscriptions and ends them together. The cases cover ending
 * subscriptions and destroying the bag or the publisher from within a callback, nested assignment,
 * ending while a delivery runs on another thread, and subscribing while writers assign.
 */
#include "platform/Dispatch/Published.h"
#include "platform/Dispatch/SubscriptionBag.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using plat::Published;
using plat::Subscription;
using plat::SubscriptionBag;
using namespace std::chrono_literals;

TEST(Published, NewSubscriberGetsCurrentValueThenEveryAssignmentEvenEqual)
{
    Published<int> value(7);
    std::vector<int> seen;
    auto sub = value.sink([&](int v) { seen.push_back(v); });
    value = 7;
    value = 7;
    value.set(8);
    // Equal values are not filtered out: seen holds the initial 7 from sink, the two assigned 7s,
    // then 8.
    EXPECT_EQ(seen, (std::vector<int>{7, 7, 7, 8}));
    EXPECT_EQ(value.value(), 8);
}

TEST(Published, DeliversSynchronouslyOnAssigningThread)
{
    Published<std::string> value;
    std::thread::id deliveredOn;
    std::string received;
    auto sub = value.sink([&](const std::string& v) {
        deliveredOn = std::this_thread::get_id();
        received = v;
    });
    std::thread::id writer;
    std::thread t([&] {
        writer = std::this_thread::get_id();
        value = "from worker";
        // delivered before the assignment returns
        EXPECT_EQ(received, "from worker");
    });
    t.join();
    EXPECT_EQ(deliveredOn, writer);
}

TEST(Published, EndedSubscriptionsStopDelivery)
{
    Published<int> value;
    int a = 0, b = 0;
    auto subA = value.sink([&](int) { ++a; });
    // Resetting the optional destroys the Subscription, which ends it just as resetting a token
    // directly does.
    std::optional<Subscription> subB = value.sink([&](int) { ++b; });
    value = 1;
    subA.reset();
    subB.reset();
    value = 2;
    // Each count is the initial call plus value = 1; value = 2 reached neither subscriber.
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(value.subscriberCount(), 0u);
}

TEST(Published, UnsubscribingInsideCallbacksIsSafe)
{
    // A subscriber ends its own token, then another one ends the next subscriber's token in the
    // middle of one delivery: the ended ones get nothing more, not even later in that delivery.
    Published<int> value;
    std::vector<std::string> log;
    Subscription first, second, third;
    first = value.sink([&](int v) {
        log.push_back("first " + std::to_string(v));
        if (v == 1) first.reset();
    });
    second = value.sink([&](int v) {
        log.push_back("second " + std::to_string(v));
        if (v == 1) third.reset();
    });
    third = value.sink([&](int v) { log.push_back("third " + std::to_string(v)); });
    // Drops the three initial deliveries made at subscription.
    log.clear();
    value = 1;
    value = 2;
    // first logs 1 and ends itself; second logs 1 and ends third before third's turn, so third
    // gets nothing. The value 2 reaches only second.
    EXPECT_EQ(log, (std::vector<std::string>{"first 1", "second 1", "second 2"}));
}

TEST(Published, DestroyingBagOrPublishedInsideCallbackIsSafe)
{
    auto value = std::make_unique<Published<int>>(0);
    auto bag = std::make_unique<SubscriptionBag>();
    int calls = 0;
    bag->insert(value->sink([&](int v) {
        ++calls;
        if (v == 1) bag.reset();
    }));
    bag->insert(value->sink([&](int) { ++calls; }));
    // Each sink gets the initial 0 when it subscribes, which makes 2 calls.
    EXPECT_EQ(calls, 2);
    *value = 1; // the first callback destroys the bag: the second is not called
    // Only the first callback ran for 1, which adds a single call.
    EXPECT_EQ(calls, 3);

    Subscription survivor = value->sink([&](int v) {
        // The publisher is destroyed during its own set(5); the test checks that it is gone and
        // that ending survivor afterwards is harmless.
        if (v == 5) value.reset();
    });
    value->set(5);
    EXPECT_FALSE(value);
    survivor.reset(); // ending after the publisher is gone does nothing harmful
}

TEST(Published, AssigningInsideCallbackDeliversNestedWithoutDeadlock)
{
    Published<int> value;
    std::vector<int> seen;
    auto clamp = value.sink([&](int v) {
        if (v > 10) value = 10;
    });
    auto watch = value.sink([&](int v) { seen.push_back(v); });
    // The clamp's inner assignment runs a full delivery of 10 before the outer delivery resumes,
    // so value ends at 10, and the reentry on the same thread must not deadlock.
    value = 42;
    EXPECT_EQ(value.value(), 10);
    // initial 0, then the nested 10, then the outer 42 reaches the later subscriber
    EXPECT_EQ(seen, (std::vector<int>{0, 10, 42}));
}

TEST(Published, BagEndsAllOnClearAndIgnoresEmptyTokens)
{
    Published<int> value;
    SubscriptionBag bag;
    int calls = 0;
    bag += value.sink([&](int) { ++calls; });
    bag.insert(value.sink([&](int) { ++calls; }));
    bag.insert(Subscription());
    // The empty Subscription is not stored, so the bag holds only the two real ones.
    EXPECT_EQ(bag.size(), 2u);
    bag.clear();
    value = 3;
    // The two calls are the initial deliveries; after clear, 3 reaches no one.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(bag.size(), 0u);
}

TEST(Published, EndingWaitsForDeliveryRunningOnAnotherThread)
{
    Published<int> value;
    std::atomic<bool> entered{false};
    auto payload = std::make_unique<int>(0);
    auto sub = value.sink([&](int v) {
        if (v == 0) return;
        entered = true;
        std::this_thread::sleep_for(50ms);
        *payload = v; // must still be alive
    });
    std::thread writer([&] { value = 9; });
    while (!entered) std::this_thread::yield();
    // Only the writer's delivery of 9 sleeps, because the initial 0 returns at once. reset must
    // wait for that delivery to finish, so payload is written before it is freed.
    sub.reset();
    EXPECT_EQ(*payload, 9);
    payload.reset();
    writer.join();
}

TEST(Published, ConcurrentAssignAndSubscribe)
{
    Published<int> value;
    std::atomic<bool> stop{false};
    std::atomic<long> deliveries{0};
    std::atomic<bool> subscribing{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w)
        writers.emplace_back([&, w] {
            while (!subscribing) std::this_thread::yield();
            // Writers start only once a sink exists. The subscriber keeps adding sinks and clears
            // the bag once it holds more than 4, so sinks are added and ended during the writes.
            // The bag is destroyed at the end of its thread, leaving no subscribers.
            for (int i = 0; i < 2000; ++i) value = w * 10000 + i;
        });
    std::thread subscriber([&] {
        SubscriptionBag bag;
        while (!stop) {
            bag.insert(value.sink([&](int) { deliveries.fetch_add(1); }));
            subscribing = true;
            if (bag.size() > 4) bag.clear();
        }
    });
    for (auto& t : writers) t.join();
    stop = true;
    subscriber.join();
    EXPECT_GT(deliveries.load(), 0);
    EXPECT_EQ(value.subscriberCount(), 0u);
}
