#pragma once
// LockModel: the application lock screen. With a code stored it asks for it and, when it is
// right, keeps the application open for the next 12 hours (the preferences' `unlockedUntil`);
// with none stored it lets the user create one, typed twice. The code is kept only as the
// preferences' salted hash; five wrong codes in a row refuse entry for 30 seconds (the
// preferences' CodeLockout, on the container's clock) with a message that says so.
//
// `start()` runs the start-up step once, however often the screen is shown again; a stored
// unlock time still ahead then passes the lock at once. Main thread only.
#include "app/App/AppEnvironment.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vezl {

class LockModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vezl::AppEnvironment* env READ env WRITE setEnv NOTIFY envChanged)
    Q_PROPERTY(Mode mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(QString title READ title NOTIFY modeChanged)
    Q_PROPERTY(QString prompt READ prompt NOTIFY modeChanged) // "" when the mode has none
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)  // "" when absent
public:
    enum class Mode { unlock, setNew, confirmNew };
    Q_ENUM(Mode)

    static constexpr double unlockTtl = 43200; // seconds

    explicit LockModel(QObject* parent = nullptr);

    AppEnvironment* env() const { return m_env; }
    void setEnv(AppEnvironment* env);
    Mode mode() const { return m_mode; }
    QString title() const;
    QString prompt() const;
    QString error() const { return m_error; }

    Q_INVOKABLE void start();
    // Each four-digit code the entry completes.
    Q_INVOKABLE void complete(const QString& code);

Q_SIGNALS:
    void envChanged();
    void modeChanged();
    void errorChanged();
    void unlocked();

private:
    void completeUnlock(const QString& code);
    void completeConfirm(const QString& code);
    void pass();
    double nowSeconds() const;
    void setMode(Mode mode);
    void setError(const QString& error);

    QPointer<AppEnvironment> m_env;
    Mode m_mode = Mode::unlock;
    QString m_firstEntry;
    QString m_error;
    bool m_started = false;
};

} // namespace vezl
