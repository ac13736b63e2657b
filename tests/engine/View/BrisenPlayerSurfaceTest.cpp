/*
 * The tests load a small QML scene whose BrisenPlayerSurface gets a fake engine through a context
 * property. On bind, the fake engine presents its active layer to the view, and it counts binds
 * and unbinds. The first test checks three things: the surface binds its view once at load, the
 * layer's aspect-fill gravity becomes the output's crop fill mode, and a frame presented on the
 * layer reaches the video output's sink. The second test checks that the view starts empty with no
 * layer and shows a layer presented later. It also checks that deleting the surface destroys the
 * view one event-loop turn later, with no call to unbind.
 */
#include "engine/View/BrisenPlayerSurface.h"
#include "platform/Media/VideoSurface.h"
#include "engine/View/VideoViewBinding.h"
#include "tests/support/EventLoop.h"
#include "tests/support/QmlHarness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QTemporaryDir>
#include <QVideoFrameFormat>
#include <QVideoSink>

// A test engine: binding presents its active layer, as the facade does.
namespace vezl::test {

// Holds at most one bound view through a QPointer, so a destroyed view reads as null rather than
// dangling; binds and unbinds count calls for the tests to check.
class FakeViewEngine : public QObject, public brisen::VideoViewBinding {
    Q_OBJECT
    Q_INTERFACES(brisen::VideoViewBinding)
public:
    void bind(brisen::BrisenPlayerView* view) override
    {
        ++binds;
        // Binding a different view first clears the layer from the old one, so the layer is not
        // left hosted in two views.
        if (bound && bound != view) bound->setHostedLayer(nullptr);
        bound = view;
        present();
    }
    void unbind(brisen::BrisenPlayerView* view) override
    {
        ++unbinds;
        // An unbind for a view other than the bound one is counted but changes nothing.
        if (bound != view) return;
        view->setHostedLayer(nullptr);
        bound = nullptr;
    }
    void present()
    {
        // Does nothing until both a view is bound and a layer exists; the second test relies on
        // this to start empty and then calls it once the layer appears.
        if (bound && activeLayer) bound->setHostedLayer(activeLayer);
    }

    plat::VideoSurface* activeLayer = nullptr;
    QPointer<brisen::BrisenPlayerView> bound;
    int binds = 0;
    int unbinds = 0;
};

} // namespace vezl::test

namespace {

// Writes the scene to Surface.qml inside the given temporary directory and returns that path for
// the harness to load.
QString writeQml(QTemporaryDir& dir, const QByteArray& text)
{
    const QString path = dir.filePath("Surface.qml");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return path;
}

// The root is 320 by 180 and the surface fills it, which is why the output's width is expected to
// be 320; theEngine must be set as a context property before loading.
const QByteArray kQml = R"(
import QtQuick
import Brisen
Item {
    width: 320; height: 180
    property alias surface: surface
    BrisenPlayerSurface { id: surface; anchors.fill: parent; engine: theEngine }
}
)";

} // namespace

TEST(BrisenPlayerSurface, BindsItsViewAndShowsTheEnginesFramesInAVideoOutput)
{
    brisen::BrisenPlayerSurface::registerQmlType();
    vezl::test::FakeViewEngine engine;
    plat::VideoSurface layer;
    layer.setGravity(plat::VideoSurface::Gravity::resizeAspectFill);
    engine.activeLayer = &layer;

    QTemporaryDir dir;
    vezl::test::QmlHarness harness;
    harness.engine().rootContext()->setContextProperty("theEngine", &engine);
    QObject* root = harness.load(writeQml(dir, kQml));
    ASSERT_NE(root, nullptr) << harness.warnings().join("\n").toStdString();
    auto* surface = root->property("surface").value<brisen::BrisenPlayerSurface*>();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(engine.binds, 1);
    ASSERT_EQ(engine.bound, surface->playerView());
    ASSERT_NE(surface->videoOutput(), nullptr);
    // The layer's resizeAspectFill gravity is expected to arrive as crop fill mode on the output.
    EXPECT_EQ(surface->videoOutput()->property("fillMode").toInt(), int(brisen::BrisenPlayerView::PreserveAspectCrop));
    EXPECT_DOUBLE_EQ(surface->videoOutput()->width(), 320);

    auto* sink = surface->videoOutput()->property("videoSink").value<QVideoSink*>();
    ASSERT_NE(sink, nullptr);
    // Start time 77 labels this frame, so the wait below can tell it apart from anything the sink
    // held before.
    QVideoFrame frame(QVideoFrameFormat(QSize(64, 36), QVideoFrameFormat::Format_NV12));
    frame.setStartTime(77);
    layer.present(frame);
    ASSERT_TRUE(vezl::test::waitUntil([&] { return sink->videoFrame().startTime() == 77; }));
    EXPECT_EQ(sink->videoSize(), QSize(64, 36));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST(BrisenPlayerSurface, WithoutABackendStaysEmptyAndGoingAwayEmptiesTheViewLater)
{
    brisen::BrisenPlayerSurface::registerQmlType();
    vezl::test::FakeViewEngine engine; // no backend yet
    plat::VideoSurface layer;

    QTemporaryDir dir;
    vezl::test::QmlHarness harness;
    harness.engine().rootContext()->setContextProperty("theEngine", &engine);
    QObject* root = harness.load(writeQml(dir, kQml));
    ASSERT_NE(root, nullptr);
    auto* surface = root->property("surface").value<brisen::BrisenPlayerSurface*>();
    QPointer<brisen::BrisenPlayerView> view = surface->playerView();
    EXPECT_EQ(view->hostedLayer(), nullptr);

    engine.activeLayer = &layer; // the backend appears: the engine presents it
    engine.present();
    EXPECT_EQ(view->hostedLayer(), &layer);

    delete surface;
    // Deleting the surface does not empty the view at once: the view still exists and hosts the
    // layer until the event loop runs.
    ASSERT_FALSE(view.isNull()); // emptied one turn later, not at once
    EXPECT_EQ(view->hostedLayer(), &layer);
    ASSERT_TRUE(vezl::test::waitUntil([&] { return view.isNull(); }));
    // The view goes away without an unbind, so the engine learns of it only through its QPointer
    // turning null.
    EXPECT_EQ(engine.unbinds, 0);
    EXPECT_TRUE(engine.bound.isNull()); // the engine reads the view as gone
    EXPECT_EQ(layer.attachedSink(), nullptr);
}

#include "BrisenPlayerSurfaceTest.moc"
