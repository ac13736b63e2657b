// EngineLog first: its emit() would otherwise meet Qt's `emit` keyword macro.
#include "engine/Diagnostics/EngineLog.h"

#include "engine/View/BrisenPlayerSurface.h"

#include "engine/View/VideoViewBinding.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QVideoSink>

namespace brisen {

BrisenPlayerSurface::BrisenPlayerSurface(QQuickItem* parent)
    : QQuickItem(parent)
    , m_view(new BrisenPlayerView)
{
    connect(m_view, &BrisenPlayerView::fillModeChanged, this, &BrisenPlayerSurface::applyFillMode);
}

BrisenPlayerSurface::~BrisenPlayerSurface()
{
    // The view keeps its frames until the next main-thread turn, as a torn-down window does;
    // the item's own children (the VideoOutput and its sink) go now, so the sink is let go first.
    BrisenPlayerView* view = m_view;
    view->setVideoSink(nullptr);
    QMetaObject::invokeMethod(
        view,
        [view] {
            view->setHostedLayer(nullptr);
            view->deleteLater();
        },
        Qt::QueuedConnection);
}

void BrisenPlayerSurface::registerQmlType()
{
    qmlRegisterType<BrisenPlayerSurface>("Brisen", 1, 0, "BrisenPlayerSurface");
}

void BrisenPlayerSurface::setEngine(QObject* engine)
{
    if (engine == m_engine) return;
    m_engine = engine;
    Q_EMIT engineChanged();
    if (isComponentComplete()) bindToEngine();
}

void BrisenPlayerSurface::componentComplete()
{
    QQuickItem::componentComplete();
    buildContent();
    bindToEngine();
}

void BrisenPlayerSurface::buildContent()
{
    QQmlEngine* engine = qmlEngine(this);
    if (!engine || m_output) return;
    QQmlComponent component(engine);
    component.setData(R"(
import QtQuick
import QtMultimedia
Rectangle {
    anchors.fill: parent
    color: "black"
    property alias output: output
    VideoOutput { id: output; anchors.fill: parent; fillMode: VideoOutput.PreserveAspectFit }
}
)",
                      QUrl());
    QObject* created = component.create(qmlContext(this));
    auto* backdrop = qobject_cast<QQuickItem*>(created);
    if (!backdrop) {
        delete created;
        EngineLog::emit("[BrisenPlayerSurface] video backdrop not created: " + component.errorString().toStdString());
        return;
    }
    // Owned by the item from here on, as its child.
    backdrop->setParent(this);
    backdrop->setParentItem(this);
    m_output = backdrop->property("output").value<QQuickItem*>();
    if (m_output) m_view->setVideoSink(m_output->property("videoSink").value<QVideoSink*>());
    applyFillMode();
}

void BrisenPlayerSurface::applyFillMode()
{
    if (m_output) m_output->setProperty("fillMode", int(m_view->fillMode()));
}

void BrisenPlayerSurface::bindToEngine()
{
    if (m_bound || !m_engine) return;
    auto* binding = qobject_cast<VideoViewBinding*>(m_engine.data());
    if (!binding) {
        EngineLog::emit("[BrisenPlayerSurface] the engine cannot show video (no VideoViewBinding)");
        return;
    }
    m_bound = true;
    binding->bind(m_view);
}

} // namespace brisen
