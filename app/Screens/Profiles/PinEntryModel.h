#pragma once
// PinEntryModel: the state of the one view on which every four-digit code is typed. It holds
// the digits typed so far (never shown, only counted by the dots) and hands out the code the
// moment the fourth digit arrives, emptying itself in the same step, so a finished code is
// never on screen as four filled dots.
//
// Keys: the ASCII digits and the Arabic-Indic digits (U+0660..U+0669, U+06F0..U+06F9) enter
// their digit; Backspace and Delete remove the last one; every other key is left unhandled so
// it travels on (Escape reaches the sheet's cancel). Key repeats count as presses.
// Main thread only.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vezl {

class PinEntryModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // How many digits are typed, 0 to 3.
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    static constexpr int codeLength = 4;

    explicit PinEntryModel(QObject* parent = nullptr);

    int count() const { return int(m_entered.size()); }

    // One digit 0..9; anything else is ignored.
    Q_INVOKABLE void tap(int digit);
    Q_INVOKABLE void backspace();
    // `key` is a Qt::Key, `text` the characters the press produced. True when handled.
    Q_INVOKABLE bool handleKey(int key, const QString& text);
    // Forgets the typed digits (a fresh entry).
    Q_INVOKABLE void clear();

Q_SIGNALS:
    void countChanged();
    // Four ASCII digits, in typing order.
    void completed(const QString& code);

private:
    void setEntered(QString entered);

    QString m_entered;
};

} // namespace vezl
