#pragma once
// SubtitleSettingsModel: the subtitle card. Each property reads and writes one preference of
// the store at once (no local copy, no save step), so a change made elsewhere shows here at
// once and the player reads what was chosen the next time it styles or looks for subtitles.
// Values are not clamped here: the sliders and segments only produce values of their ranges
// and tables. Main thread only.
#include "app/App/AppEnvironment.h"
#include "app/Screens/Settings/SegmentChoices.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vezl {

class SubtitleSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vezl::AppEnvironment* env READ env WRITE setEnv NOTIFY envChanged)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(bool autoOn READ autoOn WRITE setAutoOn NOTIFY autoOnChanged)
    Q_PROPERTY(double scale READ scale WRITE setScale NOTIFY scaleChanged)
    Q_PROPERTY(QString scaleLabel READ scaleLabel NOTIFY scaleChanged)
    Q_PROPERTY(double boxOpacity READ boxOpacity WRITE setBoxOpacity NOTIFY boxOpacityChanged)
    Q_PROPERTY(QString boxOpacityLabel READ boxOpacityLabel NOTIFY boxOpacityChanged)
    Q_PROPERTY(bool outline READ outline WRITE setOutline NOTIFY outlineChanged)
    Q_PROPERTY(QString position READ position WRITE setPosition NOTIFY positionChanged)
    // The segments, in screen order.
    Q_PROPERTY(vezl::ListModelBase* languageOptions READ languageOptions CONSTANT)
    Q_PROPERTY(vezl::ListModelBase* positionOptions READ positionOptions CONSTANT)
public:
    static constexpr double scaleMin = 0.6, scaleMax = 1.8, boxOpacityMin = 0.0, boxOpacityMax = 0.85, step = 0.05;

    explicit SubtitleSettingsModel(QObject* parent = nullptr);

    AppEnvironment* env() const { return m_env; }
    void setEnv(AppEnvironment* env);

    QString language() const;
    void setLanguage(const QString& value);
    bool autoOn() const;
    void setAutoOn(bool on);
    double scale() const;
    void setScale(double value);
    QString scaleLabel() const;
    double boxOpacity() const;
    void setBoxOpacity(double value);
    QString boxOpacityLabel() const;
    bool outline() const;
    void setOutline(bool on);
    QString position() const;
    void setPosition(const QString& value);

    ListModelBase* languageOptions() { return &m_languageOptions; }
    ListModelBase* positionOptions() { return &m_positionOptions; }

Q_SIGNALS:
    void envChanged();
    void languageChanged();
    void autoOnChanged();
    void scaleChanged();
    void boxOpacityChanged();
    void outlineChanged();
    void positionChanged();

private:
    PrefsStore* prefs() const { return m_env ? &m_env->prefs() : nullptr; }

    SegmentChoices m_languageOptions;
    SegmentChoices m_positionOptions;
    QPointer<AppEnvironment> m_env;
    QList<QMetaObject::Connection> m_watch;
};

} // namespace vezl
