/*
 * Checks that a VideoSurface sends each presented frame only to the QVideoSink attached last, and
 * that a newly attached sink gets the current frame at once. Detaching a sink that is not attached
 * has no effect, and frames presented with no sink attached still become the current frame. The
 * second test presents frames from a plain std::thread. It checks that every delivery to the sink
 * runs on the application's main thread, and that the newest frame always arrives even if older
 * ones are skipped.
 */
#include "platform/Media/RecordingVideoSink.h"
#include "platform/Media/VideoSurface.h"
#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <atomic>
#include <thread>

namespace {

// The width and start time tell the sinks' records apart. For example, frameOf(64, 2) gives a
// 64x16 NV12 frame that starts at 2, which the test reads back through lastSize() and
// lastStartTime().
QVideoFrame frameOf(int width, qint64 start)
{
    QVideoFrame frame(QVideoFrameFormat(QSize(width, 16), QVideoFrameFormat::Format_NV12));
    frame.setStartTime(start);
    return frame;
}

} // namespace

TEST(VideoSurface, TheSinkAttachedLastShowsTheNewestFrame)
{
    plat::VideoSurface surface;
    plat::RecordingVideoSink a, b;
    surface.attach(a.videoSink());
    surface.present(frameOf(32, 1));
    ASSERT_TRUE(vezl::test::waitUntil([&] { return a.frameCount() == 1; }));

    surface.attach(b.videoSink()); // takes over and gets the current frame at once
    EXPECT_EQ(b.frameCount(), 1u);
    EXPECT_EQ(b.lastStartTime(), 1);
    surface.present(frameOf(64, 2));
    ASSERT_TRUE(vezl::test::waitUntil([&] { return b.frameCount() == 2; }));
    // Sink a still has only the first frame: attaching b took delivery away from it.
    EXPECT_EQ(a.frameCount(), 1u);
    EXPECT_EQ(b.lastSize(), QSize(64, 16));

    surface.detach(a.videoSink()); // not attached: no effect
    EXPECT_EQ(surface.attachedSink(), b.videoSink());
    surface.clear();
    ASSERT_TRUE(vezl::test::waitUntil([&] { return b.lastWasEmpty(); }));
    surface.detach(b.videoSink());
    // With no sink attached, the frame is still stored as the current frame. The 50 ms of event
    // processing gives a wrongly queued delivery time to reach b, so the count of 2 below means
    // nothing was sent.
    surface.present(frameOf(32, 3));
    vezl::test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(b.frameCount(), 2u);
    EXPECT_EQ(surface.currentFrame().startTime(), 3);
}

TEST(VideoSurface, FramesFromAnotherThreadArriveOnTheMainThreadNewestFirst)
{
    plat::VideoSurface surface;
    plat::RecordingVideoSink sink;
    surface.attach(sink.videoSink());
    // Direct, so the check runs on whichever thread hands the frame to the sink.
    std::atomic<int> delivered{0}, offMain{0};
    QObject::connect(
        sink.videoSink(), &QVideoSink::videoFrameChanged, sink.videoSink(),
        [&] {
            ++delivered;
            // The connection is direct, so this runs on the delivering thread. Any delivery
            // outside the main thread is counted here, and the test requires the count to stay at
            // zero.
            if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++offMain;
        },
        Qt::DirectConnection);
    std::thread producer([&] {
        for (int i = 1; i <= 200; ++i) surface.present(frameOf(32, i));
    });
    producer.join();
    ASSERT_TRUE(vezl::test::waitUntil([&] { return sink.lastStartTime() == 200; }));
    EXPECT_EQ(surface.framesPresented(), 200u);
    EXPECT_LE(sink.frameCount(), 200u); // older frames may be skipped, never reordered
    vezl::test::spinFor(std::chrono::milliseconds(30));
    EXPECT_EQ(sink.lastStartTime(), 200);
    EXPECT_GT(delivered.load(), 0);
    EXPECT_EQ(offMain.load(), 0);
}
