#pragma once
// SoftShadowSurface: the soft drop shadow SoftShadow.qml shows, painted once into a picture and
// drawn as one texture. The shadow is `layers` translucent rounded rectangles stacked from
// `blur` / 2 inside the shape's outline to `blur` / 2 outside it, `color` shared out among them,
// moved `offsetY` down. Drawn as separate rectangles, a page of cards blends every layer of
// every card on each full repaint (with the software scene graph, most of such a frame); as one
// picture it is a single blit. Pictures are shared between items with the same parameters.
// Main thread.
#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace vezl {

class SoftShadowSurface : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shadowChanged)
    Q_PROPERTY(qreal blur READ blur WRITE setBlur NOTIFY shadowChanged)
    Q_PROPERTY(qreal offsetY READ offsetY WRITE setOffsetY NOTIFY shadowChanged)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY shadowChanged)
    Q_PROPERTY(int layers READ layers WRITE setLayers NOTIFY shadowChanged)
public:
    explicit SoftShadowSurface(QQuickItem* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    qreal blur() const { return m_blur; }
    void setBlur(qreal blur);
    qreal offsetY() const { return m_offsetY; }
    void setOffsetY(qreal offsetY);
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
    int layers() const { return m_layers; }
    void setLayers(int layers);

    // The shadow of a `size` shape (device pixels, as every length here) in a picture covering
    // the shape grown by blur / 2 on each side; the picture's top left lies at
    // (-blur / 2, offsetY - blur / 2) from the shape's.
    static QImage paint(QSizeF size, qreal blur, qreal cornerRadius, const QColor& color, int layers);

Q_SIGNALS:
    void shadowChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

private:
    void changed();

    QColor m_color = QColor::fromRgbF(0, 0, 0, 0.5f);
    qreal m_blur = 8;
    qreal m_offsetY = 4;
    qreal m_cornerRadius = 12;
    int m_layers = 6;
    bool m_dirty = true;
};

} // namespace vezl
