#pragma once
// PlaybackSettingsModel: the audio and playback card: the preferred audio language, the speed,
// the highest picture height sources may have, and the aspect. Each property reads and writes
// the preference store at once. Two choices stand for the absence of a value and are never
// stored: the audio language "auto" (no preferred language) and the height 0 (no cap). A
// stored value in none of a row's options selects nothing (index -1), and showing the card
// never rewrites it. Main thread only.
#include "app/App/AppEnvironment.h"
#include "app/Screens/Settings/SegmentChoices.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <utility>

namespace vezl {

class PlaybackSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vezl::AppEnvironment* env READ env WRITE setEnv NOTIFY envChanged)
    Q_PROPERTY(QString audioLanguage READ audioLanguage WRITE setAudioLanguage NOTIFY audioLanguageChanged)
    Q_PROPERTY(int speedIndex READ speedIndex NOTIFY speedChanged)
    Q_PROPERTY(int qualityIndex READ qualityIndex NOTIFY qualityChanged)
    Q_PROPERTY(QString aspect READ aspect WRITE setAspect NOTIFY aspectChanged)
    // The segments, in screen order.
    Q_PROPERTY(vezl::ListModelBase* audioOptions READ audioOptions CONSTANT)
    Q_PROPERTY(vezl::ListModelBase* aspectOptions READ aspectOptions CONSTANT)
    // The menus' labels, in table order.
    Q_PROPERTY(QStringList speedLabels READ speedLabels CONSTANT)
    Q_PROPERTY(QStringList qualityLabels READ qualityLabels CONSTANT)
public:
    static constexpr const char* autoLanguage = "auto";
    static constexpr std::array<double, 7> speeds{0.5, 0.75, 1, 1.25, 1.5, 1.75, 2};
    static constexpr int noCap = 0;
    static const std::array<std::pair<int, const char*>, 4>& qualities();

    explicit PlaybackSettingsModel(QObject* parent = nullptr);

    AppEnvironment* env() const { return m_env; }
    void setEnv(AppEnvironment* env);

    // The stored code, or "auto" without one; "auto" removes the stored value.
    QString audioLanguage() const;
    void setAudioLanguage(const QString& value);
    int speedIndex() const;
    Q_INVOKABLE void chooseSpeed(int index);
    // The stored cap, or 0 without one; 0 removes the cap.
    int quality() const;
    void setQuality(int height);
    int qualityIndex() const;
    Q_INVOKABLE void chooseQuality(int index);
    QString aspect() const;
    void setAspect(const QString& value);

    ListModelBase* audioOptions() { return &m_audioOptions; }
    ListModelBase* aspectOptions() { return &m_aspectOptions; }
    static QStringList speedLabels();
    static QStringList qualityLabels();

Q_SIGNALS:
    void envChanged();
    void audioLanguageChanged();
    void speedChanged();
    void qualityChanged();
    void aspectChanged();

private:
    PrefsStore* prefs() const { return m_env ? &m_env->prefs() : nullptr; }

    SegmentChoices m_audioOptions;
    SegmentChoices m_aspectOptions;
    QPointer<AppEnvironment> m_env;
    QList<QMetaObject::Connection> m_watch;
};

} // namespace vezl
