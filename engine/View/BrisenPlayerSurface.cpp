// EngineLog first: its emit() would otherwise meet Qt's `emit` keyword macro.
#include "engine/Diagnostics/EngineLog.h"

#include "engine/View/BrisenPlayerSurface.h"
#include "engine/View/VideoBackdrop.h"

#include "engine/View/VideoViewBinding.h"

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
    if (m_output || !qmlEngine(this)) return;
    QString error;
    m_output = makeVideoBackdrop(*this, error);
    if (!m_output) {
        EngineLog::emit("[BrisenPlayerSurface] video backdrop not created: " + error.toStdString());
        return;
    }
    m_view->setVideoSink(m_output->property("videoSink").value<QVideoSink*>());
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
