/*
 * Shows a player view's frames in a QML item. Once the item is complete it builds one backdrop
 * output and hands that output's video sink to the view, so the view renders into it. Attaching
 * happens on completion, when a new view is set and when active turns true, and it needs both a
 * view and a built output. The fill mode follows the view through the connection held in
 * m_fillConnection, which is replaced with every view change.
 */
#include "app/Screens/Player/BrisenVideoSurface.h"
#include "engine/View/VideoBackdrop.h"

#include "app/Player/PlayerLog.h"
#include "engine/View/BrisenPlayerView.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QVideoSink>

namespace vezl {

BrisenVideoSurface::BrisenVideoSurface(QQuickItem* parent)
    : QQuickItem(parent)
{
    // No input of its own: events go to whatever lies over or under it.
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
}

BrisenVideoSurface::~BrisenVideoSurface() { release(); }

QObject* BrisenVideoSurface::view() const { return m_view.data(); }

void BrisenVideoSurface::setView(QObject* view)
{
    // qobject_cast yields null for any object that is not a BrisenPlayerView, so such a value
    // clears the view.
    auto* playerView = qobject_cast<brisen::BrisenPlayerView*>(view);
    if (playerView == m_view) return;
    // The old view drops this surface's sink before the switch, but only if it still shows it.
    release();
    QObject::disconnect(m_fillConnection);
    m_view = playerView;
    if (m_view)
        m_fillConnection =
            connect(m_view, &brisen::BrisenPlayerView::fillModeChanged, this, &BrisenVideoSurface::applyFillMode);
    Q_EMIT viewChanged();
    if (m_active) attach();
}

void BrisenVideoSurface::setActive(bool active)
{
    // Turning active false releases nothing: the view keeps this sink until another surface
    // attaches it.
    if (active == m_active) return;
    m_active = active;
    Q_EMIT activeChanged();
    if (m_active) attach();
}

QVideoSink* BrisenVideoSurface::videoSink() const
{
    return m_output ? m_output->property("videoSink").value<QVideoSink*>() : nullptr;
}

bool BrisenVideoSurface::showsView() const { return m_view && videoSink() && m_view->videoSink() == videoSink(); }

void BrisenVideoSurface::attach()
{
    if (!m_view || !videoSink()) return;
    m_view->setVideoSink(videoSink());
    applyFillMode();
}

void BrisenVideoSurface::release()
{
    // Only the surface that shows the view lets it go; another surface may have taken it.
    if (showsView()) m_view->setVideoSink(nullptr);
}

void BrisenVideoSurface::componentComplete()
{
    QQuickItem::componentComplete();
    buildContent();
    if (m_active) attach();
}

void BrisenVideoSurface::buildContent()
{
    if (m_output || !qmlEngine(this)) return;
    QString error;
    m_output = brisen::makeVideoBackdrop(*this, error);
    if (!m_output) qCWarning(lcPlayer) << "video surface: the backdrop could not be made:" << error;
}

void BrisenVideoSurface::applyFillMode()
{
    if (m_output && m_view) m_output->setProperty("fillMode", int(m_view->fillMode()));
}

} // namespace vezl
