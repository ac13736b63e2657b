/*
 * Keeps one image and paints it stretched over the item's whole rectangle, with smooth scaling.
 */
#include "app/UI/SubtitleImage.h"

#include <QPainter>

namespace vezl {

SubtitleImage::SubtitleImage(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
}

void SubtitleImage::setImage(const QImage& image)
{
    // Every call repaints, even when the image is unchanged.
    m_image = image;
    Q_EMIT imageChanged();
    update();
}

void SubtitleImage::paint(QPainter* painter)
{
    if (m_image.isNull()) return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(0, 0, width(), height()), m_image);
}

} // namespace vezl
