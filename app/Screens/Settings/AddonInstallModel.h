#pragma once
// AddonInstallModel: the add-on card's install form: the kind (a Stremio add-on or an M3U
// channel list), the link field, the install button and the status line under them.
//
// install(): an empty link (after trimming white space and line breaks) only says so; a press
// while a check runs changes nothing; otherwise the link is resolved by the add-on installer
// (the manifest is fetched for a Stremio add-on; a channel list is taken as it is) and the
// add-on is handed to the preferences store, which replaces an add-on of the same id in place.
// Success empties the field; a failure keeps it so the link can be corrected, with the
// installer's message. `checking` is the one guard against two installs at once.
//
// The install is not cancelled when the screen goes: a found add-on is still stored, but the
// finished install never touches a form that is gone. Main thread only.
#include "app/App/AppEnvironment.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vezl {

class AddonInstallModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vezl::AppEnvironment* env READ env WRITE setEnv NOTIFY envChanged)
    // "stremio" or "m3u".
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY kindChanged)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY kindChanged)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged) // "" while there is none
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)
    Q_PROPERTY(QString buttonTitle READ buttonTitle NOTIFY checkingChanged)
public:
    static QString emptyLinkMessage() { return QStringLiteral("الصق الرابط أولاً"); }
    static QString checkingMessage() { return QStringLiteral("جارٍ التحقق من الإضافة…"); }
    static QString otherFailureMessage() { return QStringLiteral("تعذّر تثبيت الإضافة"); }
    static QString installedMessage(const QString& name) { return QStringLiteral("تم التثبيت: ") + name; }

    explicit AddonInstallModel(QObject* parent = nullptr);

    AppEnvironment* env() const { return m_env; }
    void setEnv(AppEnvironment* env);
    QString kind() const { return StreamAddon::toRaw(m_kind); }
    void setKind(const QString& raw);
    QString placeholder() const;
    const QString& url() const { return m_url; }
    void setUrl(const QString& url);
    const QString& status() const { return m_status; }
    bool checking() const { return m_checking; }
    QString buttonTitle() const;

    Q_INVOKABLE void install();

Q_SIGNALS:
    void envChanged();
    void kindChanged();
    void urlChanged();
    void statusChanged();
    void checkingChanged();

private:
    void setStatus(const QString& status);
    void setChecking(bool on);

    QPointer<AppEnvironment> m_env;
    StreamAddon::Kind m_kind = StreamAddon::Kind::stremio;
    QString m_url;
    QString m_status;
    bool m_checking = false;
};

} // namespace vezl
