#pragma once
// PiPModel: what the picture-in-picture panel draws: the text cues, the position, the offset,
// the style, and the tap and close actions. One per process, owned by PiPController. Fields
// notify only when a write changes them; values carry over between openings of the panel.
//
// Main thread only.
#include "app/Data/Subs/SubtitleCue.h"

#include <QList>
#include <QObject>

#include <functional>

namespace vezl {

class PiPModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 positionMs READ positionMs NOTIFY positionMsChanged)
    Q_PROPERTY(qint64 offsetMs READ offsetMs NOTIFY offsetMsChanged)
    Q_PROPERTY(bool subsOff READ subsOff NOTIFY subsOffChanged)
    Q_PROPERTY(double scale READ scale NOTIFY scaleChanged)
    Q_PROPERTY(double boxOpacity READ boxOpacity NOTIFY boxOpacityChanged)
    Q_PROPERTY(bool outline READ outline NOTIFY outlineChanged)
    // The active cue's text at positionMs - offsetMs; "" when none or while subtitles are off.
    Q_PROPERTY(QString activeText READ activeText NOTIFY activeTextChanged)
public:
    explicit PiPModel(QObject* parent = nullptr);

    const QList<SubtitleCue>& cues() const { return m_cues; }
    void setCues(const QList<SubtitleCue>& cues);
    qint64 positionMs() const { return m_positionMs; }
    void setPositionMs(qint64 ms);
    qint64 offsetMs() const { return m_offsetMs; }
    void setOffsetMs(qint64 ms);
    bool subsOff() const { return m_subsOff; }
    void setSubsOff(bool off);
    double scale() const { return m_scale; }
    void setScale(double scale);
    double boxOpacity() const { return m_boxOpacity; }
    void setBoxOpacity(double opacity);
    bool outline() const { return m_outline; }
    void setOutline(bool outline);
    QString activeText() const { return m_activeText; }

    std::function<void()> onTap = [] {};
    std::function<void()> onClose = [] {};
    Q_INVOKABLE void tap() { onTap(); }
    Q_INVOKABLE void close() { onClose(); }

Q_SIGNALS:
    void cuesChanged();
    void positionMsChanged();
    void offsetMsChanged();
    void subsOffChanged();
    void scaleChanged();
    void boxOpacityChanged();
    void outlineChanged();
    void activeTextChanged();

private:
    void refreshActiveText();

    QList<SubtitleCue> m_cues;
    qint64 m_positionMs = 0;
    qint64 m_offsetMs = 0;
    bool m_subsOff = true;
    double m_scale = 0.55;
    double m_boxOpacity = 0.42;
    bool m_outline = false;
    QString m_activeText;
};

} // namespace vezl
