#pragma once
// BrisenPlayerView: the view the engine shows its video in. It holds at most one hosted layer:
// the frame hub (plat::VideoSurface) of the active host, which the engine puts in and takes
// out (hostedLayer()). Whatever shows the view (the QML BrisenPlayerSurface's VideoOutput)
// gives the view its video sink; the hosted layer's frames go to that sink, scaled by the
// layer's gravity. With no layer the sink shows nothing, which the surface paints black.
//
// Main thread only. Swapping layers is immediate (there is nothing to animate).
#include "platform/Media/VideoSurface.h"

#include <QObject>
#include <QPointer>
#include <QVideoSink>

namespace brisen {

class BrisenPlayerView : public QObject {
    Q_OBJECT
public:
    // VideoOutput.fillMode values (Qt's enum numbers: Stretch, PreserveAspectFit, PreserveAspectCrop).
    enum FillMode { Stretch = 0, PreserveAspectFit = 1, PreserveAspectCrop = 2 };
    Q_ENUM(FillMode)

    explicit BrisenPlayerView(QObject* parent = nullptr);
    ~BrisenPlayerView() override;

    plat::VideoSurface* hostedLayer() const { return m_hostedLayer; }
    // Puts `layer` in (none takes the current one out). The layer stays owned by its host.
    void setHostedLayer(plat::VideoSurface* layer);

    QVideoSink* videoSink() const { return m_sink; }
    void setVideoSink(QVideoSink* sink);

    // How the shown picture fills the view, from the hosted layer's gravity.
    FillMode fillMode() const;
    static FillMode fillModeFor(plat::VideoSurface::Gravity gravity);

Q_SIGNALS:
    void hostedLayerChanged();
    void fillModeChanged();

private:
    void connectLayer();

    QPointer<plat::VideoSurface> m_hostedLayer;
    QPointer<QVideoSink> m_sink;
    QMetaObject::Connection m_gravityConnection;
};

} // namespace brisen
