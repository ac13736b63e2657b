/*
 * Selects the picture cues visible at a shifted playback time and maps each cue's fractional
 * rectangle onto the overlay's size.
 */
#include "app/Data/Subs/BitmapSubtitleOverlay.h"

namespace vezl {

QList<BitmapSubtitleCue> BitmapSubtitleOverlay::activeCues() const
{
    // A positive offset shows cues later: at position 5000 with offset 1000, cues covering 4000
    // are active.
    const std::int64_t t = positionMs - offsetMs;
    QList<BitmapSubtitleCue> active;
    for (const auto& cue : cues)
        if (cue.startMs <= t && t < cue.endMs) active.append(cue);
    return active;
}

QRectF BitmapSubtitleOverlay::frame(const BitmapSubtitleCue& cue, QSizeF overlaySize)
{
    const QRectF& r = cue.normalizedRect;
    const QSizeF size(overlaySize.width() * r.width(), overlaySize.height() * r.height());
    // Scaling the centre and the size on each axis places the rectangle exactly as scaling its
    // corners would.
    const QPointF centre(r.center().x() * overlaySize.width(), r.center().y() * overlaySize.height());
    return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
}

} // namespace vezl
