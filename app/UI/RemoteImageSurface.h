#pragma once
// RemoteImageSurface: the picture of a web address drawn into the item's frame, loaded through
// the engine's ImageLoader at the item's size in device pixels, cropped ("fill") or fitted, and
// clipped to `radius`. RemoteImage.qml lays the loading and placeholder states over it.
//
// Phases: none (no address, an empty one or one that does not parse: nothing is loaded),
// loading, ready (a picture is shown), failed (refused scheme, transfer, size cap, undecodable).
// A picture the loader already holds for the same frame shows at once, without the loading
// phase. A new address on an item already placed is loaded at once; other changes (mode, radius,
// size) within one turn of the event loop make one load, and a change that leaves the request
// as it was leaves its load running. A load for an older state is cancelled and its answer
// dropped. A new size keeps the current picture (stretched) until the sharp one arrives.
// Main thread.
#include "platform/Dispatch/CancelToken.h"
#include "platform/UI/ImageLoader.h"

#include <QImage>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vezl {

class RemoteImageSurface : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    // Crop to the frame (true) or fit inside it.
    Q_PROPERTY(bool fill READ fill WRITE setFill NOTIFY fillChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    // Where a fitted picture sits across the frame: Qt.AlignLeft, Qt.AlignHCenter (the default)
    // or Qt.AlignRight. Not mirrored by the layout: a caller that means "leading" says which.
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment NOTIFY alignmentChanged)
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
public:
    enum class Phase { None, Loading, Ready, Failed };
    Q_ENUM(Phase)

    explicit RemoteImageSurface(QQuickItem* parent = nullptr);
    ~RemoteImageSurface() override;

    const QString& url() const { return m_url; }
    void setUrl(const QString& url);
    bool fill() const { return m_fill; }
    void setFill(bool fill);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);
    Phase phase() const { return m_phase; }

Q_SIGNALS:
    void urlChanged();
    void fillChanged();
    void radiusChanged();
    void alignmentChanged();
    void phaseChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void componentComplete() override;
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

private:
    enum class Start { queued, now };
    void scheduleReload(Start start = Start::queued);
    // The load this item needs now; none without an accepted address, an engine, a window or a
    // frame.
    std::optional<plat::ImageLoader::Request> currentRequest() const;
    // Shows the picture the loader's memory holds for currentRequest(), if it holds one.
    bool showCached();
    void reload();
    void setPhase(Phase phase);
    void show(const QImage& image);

    QString m_url;
    QString m_shownUrl; // the address of the picture shown now
    bool m_fill = true;
    qreal m_radius = 0;
    Qt::Alignment m_alignment = Qt::AlignHCenter;
    Phase m_phase = Phase::None;
    QImage m_image;
    bool m_imageChanged = false;
    bool m_reloadQueued = false;
    quint64 m_generation = 0;
    std::optional<plat::ImageLoader::Request> m_loading; // the load in flight
    plat::CancelToken m_token;
};

} // namespace vezl
