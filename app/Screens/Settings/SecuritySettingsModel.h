#pragma once
// SecuritySettingsModel: the security card, which sets or clears the code that locks the whole
// application when it opens.
//
// Set: the field's text without horizontal white space at either end must be exactly four
// digits (Arabic-Indic and Eastern Arabic-Indic digits count as their ASCII digits); it is then
// stored (the store keeps only its salted hash) and the field empties. Anything else is refused
// with a message and the field keeps its text: the lock screen takes exactly four digits, so a
// longer or non-digit code would lock the user out for good.
//
// Clear: asks for the current code first (a sheet with the code entry); the right code removes
// the stored one and empties the field; a wrong one says so, and five wrong codes in a row
// refuse entry for 30 seconds (the store's lock-out, shared with the lock screen).
// Main thread only.
#include "app/App/AppEnvironment.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vezl {

class SecuritySettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vezl::AppEnvironment* env READ env WRITE setEnv NOTIFY envChanged)
    Q_PROPERTY(QString newPin READ newPin WRITE setNewPin NOTIFY newPinChanged)
    Q_PROPERTY(bool hasCode READ hasCode NOTIFY hasCodeChanged)
    Q_PROPERTY(QString note READ note NOTIFY hasCodeChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged) // "" while there is none
    // The current-code sheet of "مسح" is shown while `clearing`.
    Q_PROPERTY(bool clearing READ clearing NOTIFY clearingChanged)
    Q_PROPERTY(QString clearError READ clearError NOTIFY clearErrorChanged)
public:
    explicit SecuritySettingsModel(QObject* parent = nullptr);

    AppEnvironment* env() const { return m_env; }
    void setEnv(AppEnvironment* env);
    const QString& newPin() const { return m_newPin; }
    void setNewPin(const QString& text);
    bool hasCode() const { return m_env && m_env->prefs().hasPinCode(); }
    QString note() const;
    const QString& message() const { return m_message; }
    bool clearing() const { return m_clearing; }
    const QString& clearError() const { return m_clearError; }

    // "تعيين".
    Q_INVOKABLE void setCode();
    // "مسح": opens the current-code sheet while a code is stored.
    Q_INVOKABLE void askClear();
    // Each four-digit code the sheet's entry completes.
    Q_INVOKABLE void completeClear(const QString& code);
    Q_INVOKABLE void cancelClear();

Q_SIGNALS:
    void envChanged();
    void newPinChanged();
    void hasCodeChanged();
    void messageChanged();
    void clearingChanged();
    void clearErrorChanged();

private:
    void setMessage(const QString& message);
    void setClearing(bool on);
    void setClearError(const QString& error);

    QPointer<AppEnvironment> m_env;
    QMetaObject::Connection m_watch;
    QString m_newPin;
    QString m_message;
    bool m_clearing = false;
    QString m_clearError;
};

} // namespace vezl
