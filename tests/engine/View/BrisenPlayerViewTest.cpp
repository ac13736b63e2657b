/*
 * Checks that a BrisenPlayerView passes to its video sink only frames from the layer it currently
 * hosts, shows an empty frame once the layer is removed, and attaches a sink given after the
 * layer. It also checks that the fill mode follows the hosted layer's gravity, emits
 * fillModeChanged on each change and falls back to fit when no layer is hosted.
 */
#include "engine/View/BrisenPlayerView.h"
#include "platform/Media/RecordingVideoSink.h"
#include "platform/Media/VideoSurface.h"
#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>

#include <QVideoFrameFormat>

using brisen::BrisenPlayerView;

namespace {

// Builds a small NV12 frame whose start time serves as its label in the checks.
QVideoFrame frameAt(qint64 start)
{
    QVideoFrame frame(QVideoFrameFormat(QSize(32, 16), QVideoFrameFormat::Format_NV12));
    frame.setStartTime(start);
    return frame;
}

} // namespace

TEST(BrisenPlayerView, ShowsOnlyTheHostedLayerAndNothingWithoutOne)
{
    BrisenPlayerView view;
    plat::RecordingVideoSink screen;
    plat::VideoSurface native, software;
    view.setVideoSink(screen.videoSink());
    native.present(frameAt(1));
    // The short spins let any queued delivery run, so a check for no frame cannot pass merely
    // because delivery had not happened yet.
    vezl::test::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(screen.frameCount(), 0u); // a new view is empty

    view.setHostedLayer(&native); // shows the layer's current frame at once
    EXPECT_EQ(screen.lastStartTime(), 1);
    view.setHostedLayer(&software);
    software.present(frameAt(2));
    // Frame 3 arrives on the native layer after the switch and must not reach the screen, which
    // the wait and spin below confirm.
    native.present(frameAt(3));
    ASSERT_TRUE(vezl::test::waitUntil([&] { return screen.lastStartTime() == 2; }));
    vezl::test::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(screen.lastStartTime(), 2);

    view.setHostedLayer(nullptr);
    EXPECT_TRUE(screen.lastWasEmpty());
    software.present(frameAt(4));
    vezl::test::spinFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(screen.lastWasEmpty());

    // A sink given after the layer is attached then.
    BrisenPlayerView late;
    plat::RecordingVideoSink lateScreen;
    late.setHostedLayer(&software);
    late.setVideoSink(lateScreen.videoSink());
    // Frame 4 was presented on the software layer earlier, so it is that layer's current frame and
    // shows as soon as the sink is given.
    EXPECT_EQ(lateScreen.lastStartTime(), 4);
}

TEST(BrisenPlayerView, FillModeFollowsTheHostedLayersGravity)
{
    using G = plat::VideoSurface::Gravity;
    EXPECT_EQ(BrisenPlayerView::fillModeFor(G::resizeAspect), BrisenPlayerView::PreserveAspectFit);
    EXPECT_EQ(BrisenPlayerView::fillModeFor(G::resizeAspectFill), BrisenPlayerView::PreserveAspectCrop);
    EXPECT_EQ(BrisenPlayerView::fillModeFor(G::resize), BrisenPlayerView::Stretch);

    BrisenPlayerView view;
    plat::VideoSurface layer;
    struct {
        int n = 0;
        int count() const { return n; }
    } spy;
    QObject::connect(&view, &BrisenPlayerView::fillModeChanged, [&spy] { ++spy.n; });
    layer.setGravity(G::resizeAspectFill);
    view.setHostedLayer(&layer);
    EXPECT_EQ(view.fillMode(), BrisenPlayerView::PreserveAspectCrop);
    EXPECT_EQ(spy.count(), 1);
    layer.setGravity(G::resize);
    EXPECT_EQ(view.fillMode(), BrisenPlayerView::Stretch);
    EXPECT_EQ(spy.count(), 2);
    view.setHostedLayer(nullptr);
    // Removing the layer moved the mode from Stretch to fit, giving the third signal; the gravity
    // change after that gives none.
    layer.setGravity(G::resizeAspectFill); // no longer followed
    EXPECT_EQ(spy.count(), 3);
    EXPECT_EQ(view.fillMode(), BrisenPlayerView::PreserveAspectFit);
}
