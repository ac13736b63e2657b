#pragma once
// BitmapSubtitleOverlay: which picture cues show at a playback position and where, computed
// apart from drawing. No shadow, outline, box or fade; the view lets input through.
#include "app/Data/Subs/BitmapSubtitleCue.h"

#include <QList>
#include <QRectF>
#include <QSizeF>

#include <cstdint>

namespace vezl {

struct BitmapSubtitleOverlay {
    QList<BitmapSubtitleCue> cues; // need not be sorted
    std::int64_t positionMs = 0;
    std::int64_t offsetMs = 0;

    // Every cue with startMs <= positionMs - offsetMs < endMs, in list order (a whole scan).
    QList<BitmapSubtitleCue> activeCues() const;
    // The cue's picture stretched to its rectangle scaled to the overlay's size.
    static QRectF frame(const BitmapSubtitleCue& cue, QSizeF overlaySize);
};

} // namespace vezl
