#pragma once

#include <QImage>
#include <QRectF>

namespace brisen {

// A decoded bitmap subtitle (PGS, DVB, VobSub ...) and where the decoder says to draw it.
// No equality: images are compared through the cue that carries them.
struct SubtitleImage {
    QImage image;
    QRectF position;
};

} // namespace brisen
