#pragma once
// BitmapSubtitleOverlayModel: the picture subtitle overlay's values for its view
// (BitmapSubtitleOverlay.qml): the picture cues active at the position, each with its frame in
// the overlay. The caller sets the cues (a QList<BitmapSubtitleCue> in a QVariant), the position
// and the overlay's size. A position that leaves the same cues active tells only
// `timingChanged`: the pictures are not made again on every tick.
//
// Main thread only.
#include "app/Data/Subs/BitmapSubtitleOverlay.h"
#include "app/UI/RowListModel.h"

#include <QObject>
#include <QSizeF>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace vezl {

class BitmapSubtitleOverlayModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant cues READ cues WRITE setCues NOTIFY overlayChanged)
    Q_PROPERTY(double positionMs READ positionMs WRITE setPositionMs NOTIFY timingChanged)
    Q_PROPERTY(double offsetMs READ offsetMs WRITE setOffsetMs NOTIFY timingChanged)
    Q_PROPERTY(QSizeF size READ size WRITE setSize NOTIFY overlayChanged)
    // The active cues in list order, each identified by its cue id, roles `cueId`, `image` (the
    // picture) and `frame` (its rectangle in the overlay).
    Q_PROPERTY(vezl::ListModelBase* activeFrames READ activeFrames CONSTANT)
public:
    struct Frame {
        int cueId = 0;
        QImage image;
        QRectF frame;
    };

    explicit BitmapSubtitleOverlayModel(QObject* parent = nullptr);

    QVariant cues() const;
    void setCues(const QVariant& cues);
    double positionMs() const { return static_cast<double>(m_overlay.positionMs); }
    void setPositionMs(double ms);
    double offsetMs() const { return static_cast<double>(m_overlay.offsetMs); }
    void setOffsetMs(double ms);
    QSizeF size() const { return m_size; }
    void setSize(QSizeF size);
    ListModelBase* activeFrames() { return &m_frames; }

Q_SIGNALS:
    void timingChanged();
    void overlayChanged();

private:
    QList<int> activeIds() const;
    // Tells the timing change, and the frames' when another set of cues is active.
    void retime(std::int64_t& field, std::int64_t value);
    void refresh();

    BitmapSubtitleOverlay m_overlay;
    QSizeF m_size;
    RowListModel<Frame> m_frames;
};

} // namespace vezl
