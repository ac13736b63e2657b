#pragma once
// ScrubberModel: the seek bar's state and geometry. The bar shows the played and buffered
// shares of the duration; while the pointer hovers it or a drag runs it thickens, shows a knob
// on the played edge and a time label over the share under the pointer. A drag starts at the
// press (a plain click counts) and seeks only when it ends: `committed(share)`.
//
// Inputs are the playback's position, duration and buffered share and the bar's width; every
// output is derived here so the view only places items. Shares under the pointer are the
// pointer's x over the width, clamped to 0..1; a bar narrower than 1 point counts as 1 wide.
// Main thread only.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vezl {

class ScrubberModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double position READ position WRITE setPosition NOTIFY changed)
    Q_PROPERTY(double duration READ duration WRITE setDuration NOTIFY changed)
    Q_PROPERTY(double buffered READ buffered WRITE setBuffered NOTIFY changed)
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY changed)
    Q_PROPERTY(double played READ played NOTIFY changed)
    Q_PROPERTY(double shownFraction READ shownFraction NOTIFY changed)
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(bool dragging READ dragging NOTIFY changed)
    Q_PROPERTY(double barHeight READ barHeight NOTIFY changed)
    Q_PROPERTY(double playedWidth READ playedWidth NOTIFY changed)
    Q_PROPERTY(double bufferedWidth READ bufferedWidth NOTIFY changed)
    Q_PROPERTY(double knobX READ knobX NOTIFY changed)
    Q_PROPERTY(double labelX READ labelX NOTIFY changed)
    Q_PROPERTY(QString labelText READ labelText NOTIFY changed)
public:
    static constexpr double idleHeight = 4;
    static constexpr double activeHeight = 7;
    static constexpr double knobSize = 13;
    // The label starts this far left of the share it shows, and never closer than
    // labelRoom to the bar's right end.
    static constexpr double labelLead = 28;
    static constexpr double labelRoom = 60;

    explicit ScrubberModel(QObject* parent = nullptr);

    double position() const { return m_position; }
    void setPosition(double v);
    double duration() const { return m_duration; }
    void setDuration(double v);
    double buffered() const { return m_buffered; }
    void setBuffered(double v);
    double width() const { return m_width; }
    void setWidth(double v);

    // position / duration clamped to 0..1; 0 while no duration is known.
    double played() const;
    // The drag's share while a drag runs, else `played`.
    double shownFraction() const;
    bool active() const { return m_drag || m_hover; }
    bool dragging() const { return m_drag.has_value(); }
    double barWidth() const;
    double barHeight() const { return active() ? activeHeight : idleHeight; }
    double playedWidth() const { return barWidth() * shownFraction(); }
    double bufferedWidth() const;
    // Left edge of the knob, whose centre sits on the played edge.
    double knobX() const { return playedWidth() - knobSize / 2; }
    // Left edge of the time label for the share it shows; 0 when idle.
    double labelX() const;
    // The time at the dragged share, else the hovered one; "" when idle.
    QString labelText() const;

    Q_INVOKABLE void hover(double x);
    Q_INVOKABLE void leave();
    Q_INVOKABLE void press(double x);
    Q_INVOKABLE void drag(double x);
    Q_INVOKABLE void release(double x);

Q_SIGNALS:
    void changed();
    void committed(double share);

private:
    double shareAt(double x) const;
    std::optional<double> labelFraction() const;
    void update(double& field, double value);

    double m_position = 0;
    double m_duration = 0;
    double m_buffered = 0;
    double m_width = 0;
    std::optional<double> m_drag;
    std::optional<double> m_hover;
};

} // namespace vezl
