#pragma once
// The picture a video surface item shows: black wherever the picture is not, with one
// VideoOutput, made in the item's own QML engine. The engine's surface and the application's
// surfaces share it, so they letterbox alike.
#include <QString>

class QQuickItem;

namespace brisen {

// Makes the backdrop as a child of `host` (which must be in a QML engine) and returns its
// VideoOutput; nullptr, with `error` filled in, when it cannot be made.
QQuickItem* makeVideoBackdrop(QQuickItem& host, QString& error);

} // namespace brisen
