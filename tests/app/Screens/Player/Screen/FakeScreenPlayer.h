#pragma once
// A player model as the screen model sees it: the values its rules read, settable by the test,
// and every call it receives recorded in order ("seekBy -10", "setVolume 0.05", ...).
#include <QObject>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>

namespace vezl::test {

class FakeScreenPlayer : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool started MEMBER started)
    Q_PROPERTY(bool upNextActive MEMBER upNextActive)
    Q_PROPERTY(QString errorText MEMBER errorText)
    Q_PROPERTY(QString status MEMBER status)
    Q_PROPERTY(bool muted READ isMuted WRITE setMuted)
    Q_PROPERTY(double volume MEMBER volume)
    Q_PROPERTY(bool isLiveChannel MEMBER isLiveChannel)
public:
    bool started = true;
    bool upNextActive = false;
    QString errorText;
    QString status = "paused";
    bool muted = false;
    double volume = 1.0;
    bool isLiveChannel = false;
    // Whether an engine is there to toggle, and what the toggle leaves the status at.
    bool hasEngine = true;
    std::function<void()> onToggle;
    QStringList calls;

    bool isMuted() const { return muted; }
    // Writes through the muted property land here, so a property write logs "muted true" or "muted
    // false"; assigning the field directly logs nothing.
    void setMuted(bool m)
    {
        muted = m;
        calls << QString("muted %1").arg(m ? "true" : "false");
    }

    Q_INVOKABLE void start() { calls << "start"; }
    Q_INVOKABLE void togglePlayPause()
    {
        // Returns before logging, so without an engine calls shows no toggle and onToggle never
        // runs.
        if (!hasEngine) return;
        calls << "togglePlayPause";
        if (onToggle) onToggle();
    }
    Q_INVOKABLE void teardown() { calls << "teardown"; }
    Q_INVOKABLE void saveProgress(bool force, bool completed)
    {
        // QString::arg has no bool overload, so the flags go through as integers:
        // saveProgress(true, false) logs "saveProgress 1 0", unlike the words setMuted writes.
        calls << QString("saveProgress %1 %2").arg(force).arg(completed);
    }
    Q_INVOKABLE void seekBy(double s) { calls << QString("seekBy %1").arg(s); }
    Q_INVOKABLE void seekToFraction(double f) { calls << QString("seekToFraction %1").arg(f); }
    Q_INVOKABLE void zap(int offset) { calls << QString("zap %1").arg(offset); }
    Q_INVOKABLE void setVolume(double v)
    {
        // The model's own rule: clamped, unmuted.
        muted = false;
        // The clamped value is what gets logged, so setVolume(1.4) records "setVolume 1" and
        // setVolume(-0.2) records "setVolume 0".
        volume = std::clamp(v, 0.0, 1.0);
        calls << QString("setVolume %1").arg(volume);
    }
    Q_INVOKABLE void setPlaybackSpeed(double speed) { calls << QString("setPlaybackSpeed %1").arg(speed); }
    Q_INVOKABLE void selectAudio(int id) { calls << QString("selectAudio %1").arg(id); }
    Q_INVOKABLE void playSource(int index, qint64 resumeAt)
    {
        calls << QString("playSource %1 %2").arg(index).arg(resumeAt);
    }
    Q_INVOKABLE void selectSubtitle(const QString& id) { calls << "selectSubtitle " + id; }
    Q_INVOKABLE void selectEmbeddedSubtitle(int id) { calls << QString("selectEmbeddedSubtitle %1").arg(id); }
    Q_INVOKABLE void turnOffSubs() { calls << "turnOffSubs"; }
    Q_INVOKABLE void toggleAspect() { calls << "toggleAspect"; }
    Q_INVOKABLE void togglePiP() { calls << "togglePiP"; }
};

} // namespace vezl::test
