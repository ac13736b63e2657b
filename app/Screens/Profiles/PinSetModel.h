#pragma once
// PinSetModel: the sheet that takes a new profile code twice. The first code is remembered,
// the second must equal it; then `codeSet` hands the code on (the editor keeps it until it
// saves, and the store keeps only its hash). Two different codes show the mismatch message and
// start over at the first step. Main thread only.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vezl {

class PinSetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // False on the first step, true while the confirmation is asked for.
    Q_PROPERTY(bool confirming READ confirming NOTIFY confirmingChanged)
    Q_PROPERTY(QString title READ title NOTIFY confirmingChanged)
    Q_PROPERTY(QString prompt READ prompt NOTIFY confirmingChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged) // "" when absent
public:
    explicit PinSetModel(QObject* parent = nullptr);

    bool confirming() const { return !m_firstEntry.isEmpty(); }
    QString title() const;
    QString prompt() const;
    QString error() const { return m_error; }

    Q_INVOKABLE void complete(const QString& code);

Q_SIGNALS:
    void confirmingChanged();
    void errorChanged();
    void codeSet(const QString& code);

private:
    void setFirstEntry(const QString& code);
    void setError(const QString& error);

    QString m_firstEntry;
    QString m_error;
};

} // namespace vezl
