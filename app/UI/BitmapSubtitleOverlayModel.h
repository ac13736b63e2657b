#pragma once
// BitmapSubtitleOverlayModel: the picture subtitle overlay's values for its view
// (BitmapSubtitleOverlay.qml): the picture cues active at the position, each with its frame in
// the overlay. The caller sets the cues (a QList<BitmapSubtitleCue> in a QVariant), the position
// and the overlay's size. A position that leaves the same cues active tells only
// `timingChanged`: the pictures are not made again on every tick.
//
// Main thread only.
#include "app/Data/Subs/BitmapSubtitleOverlay.h"

#include <QObject>
#include <QSizeF>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vezl {

class BitmapSubtitleOverlayModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant cues READ cues WRITE setCues NOTIFY overlayChanged)
    Q_PROPERTY(double positionMs READ positionMs WRITE setPositionMs NOTIFY timingChanged)
    Q_PROPERTY(double offsetMs READ offsetMs WRITE setOffsetMs NOTIFY timingChanged)
    Q_PROPERTY(QSizeF size READ size WRITE setSize NOTIFY overlayChanged)
    // One map per active cue, in list order: {"id", "image" (QImage), "x", "y", "width", "height"}.
    Q_PROPERTY(QVariantList activeFrames READ activeFrames NOTIFY overlayChanged)
public:
    explicit BitmapSubtitleOverlayModel(QObject* parent = nullptr);

    QVariant cues() const;
    void setCues(const QVariant& cues);
    double positionMs() const { return static_cast<double>(m_overlay.positionMs); }
    void setPositionMs(double ms);
    double offsetMs() const { return static_cast<double>(m_overlay.offsetMs); }
    void setOffsetMs(double ms);
    QSizeF size() const { return m_size; }
    void setSize(QSizeF size);
    QVariantList activeFrames() const;

Q_SIGNALS:
    void timingChanged();
    void overlayChanged();

private:
    QList<int> activeIds() const;
    // Tells the timing change, and the frames' when another set of cues is active.
    void retime(std::int64_t& field, std::int64_t value);

    BitmapSubtitleOverlay m_overlay;
    QSizeF m_size;
};

} // namespace vezl
