/*
 * Exercises AudioTapController through its public surface: a controller built with a poster that
 * queues main-thread work, a stream made with a feeder callback that may register a stop closure,
 * and yield closures that push buffers into that stream. Teardown runs the registered stop first
 * and then finishes the stream. If the feeder registers no stop, the stream is finished as soon as
 * it is made. A consumer that drops or cancels its stream does not tear down on its own thread; it
 * posts the teardown to the main queue, which these tests run by hand.
 */
#include "engine/Audio/Tap/AudioTapController.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using brisen::AudioTapBuffer;
using brisen::AudioTapController;

namespace {

// Work the controller posts to the main thread, run when the test says so.
struct PostedWork {
    // Closures are kept in posting order and run only when a test calls runAll, so the test can
    // check the controller's state between a consumer's action and the main thread's reaction.
    std::vector<std::function<void()>> queue;
    AudioTapController::PostToMain poster()
    {
        return [this](std::function<void()> work) { queue.push_back(std::move(work)); };
    }
    void runAll()
    {
        // Moving the queue out before running it means work posted by a running closure goes into
        // the emptied queue and waits for the next runAll. The clear puts the moved-from vector
        // into a known empty state.
        auto work = std::move(queue);
        queue.clear();
        for (auto& w : work) w();
    }
};

// Two samples stamped with time t and no discontinuity; the tests tell buffers apart by sourceTime
// alone.
AudioTapBuffer bufferAt(double t) { return AudioTapBuffer{{0.1f, 0.2f}, t, false}; }

} // namespace

TEST(AudioTapController, WithoutAFeederTheStreamIsFinishedAtOnce)
{
    PostedWork posted;
    auto controller = AudioTapController::create(posted.poster());
    // The feeder never calls registerStop, so there is no stop reader and the controller counts as
    // torn down at once.
    auto stream = controller->makeStream([](const AudioTapController::RegisterStop&) {});
    EXPECT_TRUE(controller->isTornDown());
    EXPECT_FALSE(controller->hasStopReader());
    EXPECT_TRUE(stream.isFinished());
    // Once torn down, makeYield hands back an empty closure, so callers must test it before
    // calling it.
    EXPECT_FALSE(controller->makeYield());
}

TEST(AudioTapController, TeardownStopsTheFeederFirstThenFinishesTheStreamOnce)
{
    PostedWork posted;
    auto controller = AudioTapController::create(posted.poster());
    std::vector<std::string> events;
    // The yield is declared before the stream so the stop closure can capture it by reference; it
    // is filled in only after the feeder has registered.
    AudioTapController::Yield yield;
    auto stream = controller->makeStream([&](const AudioTapController::RegisterStop& registerStop) {
        registerStop([&] {
            events.push_back("stop");
            // The stream is still open while the feeder stops: its last buffer is kept.
            yield(bufferAt(9));
        });
    });
    yield = controller->makeYield();
    ASSERT_TRUE(yield);
    yield(bufferAt(1));
    controller->teardown();
    // A second teardown does nothing: the stop closure has run exactly once.
    controller->teardown();
    EXPECT_EQ(events, std::vector<std::string>{"stop"});
    // Order is kept: buffer 1 was yielded before the teardown, and buffer 9 was yielded inside the
    // stop closure.
    EXPECT_EQ(stream.next()->sourceTime, 1.0);
    EXPECT_EQ(stream.next()->sourceTime, 9.0);
    EXPECT_FALSE(stream.next());
    EXPECT_TRUE(stream.isFinished());
    // Yielding after the end is dropped, from any holder of the closure.
    yield(bufferAt(2));
    EXPECT_FALSE(stream.next());
}

TEST(AudioTapController, ALaggingConsumerSeesOnlyTheNewest64Buffers)
{
    PostedWork posted;
    auto controller = AudioTapController::create(posted.poster());
    auto stream = controller->makeStream([](const auto& registerStop) { registerStop([] {}); });
    auto yield = controller->makeYield();
    // 100 buffers are stamped 0 to 99; only the newest 64 are kept, so the first one read is 100 -
    // 64 = 36.
    for (int i = 0; i < 100; ++i) yield(bufferAt(i));
    std::vector<double> seen;
    while (auto b = stream.next()) seen.push_back(b->sourceTime);
    ASSERT_EQ(seen.size(), 64u);
    EXPECT_EQ(seen.front(), 36.0);
    EXPECT_EQ(seen.back(), 99.0);
}

TEST(AudioTapController, AConsumerThatStopsListeningTearsTheTapDownOnTheMainThread)
{
    PostedWork posted;
    auto controller = AudioTapController::create(posted.poster());
    int stops = 0;
    {
        auto stream = controller->makeStream([&](const auto& registerStop) { registerStop([&] { ++stops; }); });
        EXPECT_EQ(stops, 0);
    }                                       // the consumer drops its stream
    EXPECT_FALSE(controller->isTornDown()); // not on the consumer's thread ...
    posted.runAll();                        // ... but on the main thread
    EXPECT_TRUE(controller->isTornDown());
    EXPECT_EQ(stops, 1);
}

TEST(AudioTapController, ATeardownPostedAfterTheControllerIsGoneDoesNothing)
{
    PostedWork posted;
    auto controller = AudioTapController::create(posted.poster());
    auto stream = controller->makeStream([](const auto& registerStop) { registerStop([] {}); });
    // Cancelling posts the teardown to the queue; the controller is then released before that work
    // runs.
    stream.cancel();
    controller.reset();
    posted.runAll(); // must not touch the released controller
    // The pass rests on runAll having returned without touching the released controller.
    SUCCEED();
}
