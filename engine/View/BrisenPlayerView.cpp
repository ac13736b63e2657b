/*
 * Keeps the sink attached to at most one hosted layer: when either side changes, the old pair is
 * detached before the new pair is attached. The layer's gravity signal is forwarded as
 * fillModeChanged.
 */
#include "engine/View/BrisenPlayerView.h"

#include <QVideoFrame>

namespace brisen {

BrisenPlayerView::BrisenPlayerView(QObject* parent)
    : QObject(parent)
{
}

BrisenPlayerView::~BrisenPlayerView()
{
    if (m_hostedLayer && m_sink) m_hostedLayer->detach(m_sink);
}

BrisenPlayerView::FillMode BrisenPlayerView::fillModeFor(plat::VideoSurface::Gravity gravity)
{
    switch (gravity) {
    case plat::VideoSurface::Gravity::resizeAspect: return PreserveAspectFit;
    case plat::VideoSurface::Gravity::resizeAspectFill: return PreserveAspectCrop;
    case plat::VideoSurface::Gravity::resize: return Stretch;
    }
    // Reached only for a gravity value outside the three cases above.
    return PreserveAspectFit;
}

BrisenPlayerView::FillMode BrisenPlayerView::fillMode() const
{
    return m_hostedLayer ? fillModeFor(m_hostedLayer->gravity()) : PreserveAspectFit;
}

void BrisenPlayerView::setHostedLayer(plat::VideoSurface* layer)
{
    if (layer == m_hostedLayer) return;
    // Taken before the swap, so the signal fires only when the new layer's gravity maps to a
    // different mode than the old one's.
    const FillMode before = fillMode();
    if (m_hostedLayer && m_sink) m_hostedLayer->detach(m_sink);
    QObject::disconnect(m_gravityConnection);
    m_hostedLayer = layer;
    // With no layer, an empty frame clears the sink, so the surface's black backdrop shows instead
    // of the last picture.
    if (m_sink) {
        if (m_hostedLayer)
            m_hostedLayer->attach(m_sink);
        else
            m_sink->setVideoFrame(QVideoFrame());
    }
    connectLayer();
    Q_EMIT hostedLayerChanged();
    if (fillMode() != before) Q_EMIT fillModeChanged();
}

void BrisenPlayerView::setVideoSink(QVideoSink* sink)
{
    if (sink == m_sink) return;
    if (m_hostedLayer && m_sink) m_hostedLayer->detach(m_sink);
    m_sink = sink;
    if (m_hostedLayer && m_sink) m_hostedLayer->attach(m_sink);
}

void BrisenPlayerView::connectLayer()
{
    if (!m_hostedLayer) return;
    m_gravityConnection =
        connect(m_hostedLayer, &plat::VideoSurface::gravityChanged, this, &BrisenPlayerView::fillModeChanged);
}

} // namespace brisen
