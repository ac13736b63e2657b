/*
 * Paints a stack of translucent rounded rectangles into one image and shows it as a single
 * scene-graph texture. Each setter stores its value and calls changed(), which marks the picture
 * stale, schedules an update and signals; a size change marks it stale too. On the next
 * updatePaintNode a stale picture is looked up by its parameters in a cache shared by all items,
 * painted only on a miss, and uploaded, and every update then places the texture around the item
 * in logical units.
 */
#include "app/UI/SoftShadowSurface.h"

#include <QCache>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>

#include <algorithm>
#include <cmath>

namespace vezl {

namespace {

// The pictures of the shadows on screen: a page of cards has one or two (resting and lit).
QCache<QString, QImage>& shadowPictures()
{
    // The cost budget is in KiB, 8 MiB in all, and each entry costs its byte size / 1024.
    static QCache<QString, QImage> cache(8 * 1024); // KiB
    return cache;
}

} // namespace

SoftShadowSurface::SoftShadowSurface(QQuickItem* parent)
    : QQuickItem(parent)
{
    // Without this flag the scene graph never calls updatePaintNode.
    setFlag(ItemHasContents, true);
}

void SoftShadowSurface::setColor(const QColor& color)
{
    if (color == m_color) return;
    m_color = color;
    changed();
}

void SoftShadowSurface::setBlur(qreal blur)
{
    if (blur == m_blur) return;
    m_blur = blur;
    changed();
}

void SoftShadowSurface::setOffsetY(qreal offsetY)
{
    if (offsetY == m_offsetY) return;
    m_offsetY = offsetY;
    changed();
}

void SoftShadowSurface::setCornerRadius(qreal radius)
{
    if (radius == m_cornerRadius) return;
    m_cornerRadius = radius;
    changed();
}

void SoftShadowSurface::setLayers(int layers)
{
    if (layers == m_layers) return;
    m_layers = layers;
    changed();
}

void SoftShadowSurface::changed()
{
    m_dirty = true;
    update();
    Q_EMIT shadowChanged();
}

void SoftShadowSurface::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A move alone keeps the picture, because the node's rect is in the item's own coordinates.
    if (newGeometry.size() != oldGeometry.size()) {
        m_dirty = true;
        update();
    }
}

QImage SoftShadowSurface::paint(QSizeF size, qreal blur, qreal cornerRadius, const QColor& color, int layers)
{
    blur = std::max<qreal>(0, blur);
    layers = std::max(1, layers);
    QImage picture(QSize(int(std::ceil(size.width() + blur)), int(std::ceil(size.height() + blur))),
                   QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull()) return picture;
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor layer = color;
    layer.setAlphaF(color.alphaF() / float(layers));
    painter.setBrush(layer);
    for (int i = 0; i < layers; ++i) {
        // Spreads run evenly from -blur / 2 to +blur / 2. With blur 8 and 6 layers, the first
        // layer's spread is about -2.67 and the last layer's is 4, so the last shape fills the
        // whole picture.
        const qreal spread = blur * (i + 1) / layers - blur / 2;
        const QRectF shape(blur / 2 - spread, blur / 2 - spread, size.width() + 2 * spread, size.height() + 2 * spread);
        // A shape that shrinks to nothing is skipped, for example a 4 px tall one with a spread of
        // -2.67.
        if (shape.width() <= 0 || shape.height() <= 0) continue;
        const qreal radius = std::max<qreal>(0, cornerRadius + spread);
        painter.drawRoundedRect(shape, radius, radius);
    }
    return picture;
}

QSGNode* SoftShadowSurface::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<QSGImageNode*>(old);
    // With nothing to draw the node is deleted, and the dirty flag makes any later node get a
    // fresh texture.
    if (width() <= 0 || height() <= 0 || m_color.alpha() == 0) {
        delete node;
        m_dirty = true;
        return nullptr;
    }
    const qreal ratio = window()->effectiveDevicePixelRatio();
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        m_dirty = true;
    }
    if (m_dirty) {
        // offsetY is left out of the key because it only moves the node's rect.
        const QString key = QStringLiteral("%1x%2|%3|%4|%5|%6")
                                .arg(width() * ratio)
                                .arg(height() * ratio)
                                .arg(m_blur * ratio)
                                .arg(m_cornerRadius * ratio)
                                .arg(m_color.name(QColor::HexArgb))
                                .arg(m_layers);
        QImage picture;
        if (const QImage* known = shadowPictures().object(key)) {
            picture = *known;
        } else {
            picture = paint(size() * ratio, m_blur * ratio, m_cornerRadius * ratio, m_color, m_layers);
            shadowPictures().insert(key, new QImage(picture), std::max<int>(1, int(picture.sizeInBytes() / 1024)));
        }
        // m_dirty stays set, so the next update tries again.
        if (picture.isNull()) {
            delete node;
            return nullptr;
        }
        node->setTexture(window()->createTextureFromImage(picture));
        m_dirty = false;
    }
    const qreal blur = std::max<qreal>(0, m_blur);
    // Texture pixels divided by the ratio give logical units. A 100x40 item with blur 8 at ratio 1
    // gets a 108x48 rect at (-4, 0) when offsetY is 4.
    node->setRect(QRectF(-blur / 2, m_offsetY - blur / 2, node->texture()->textureSize().width() / ratio,
                         node->texture()->textureSize().height() / ratio));
    return node;
}

} // namespace vezl
