/*
 * Drives a profile's new-code sheet in two steps, where the stored first entry decides the step
 * through confirming(), and title and prompt follow it. complete parses each code, holds the first
 * valid one, and compares the second against it: a match emits codeSet, while a mismatch shows an
 * error and returns to the first step. confirmingChanged fires only when the step flips.
 */
#include "app/Screens/Profiles/PinSetModel.h"

#include "app/Data/Persistence/CodeInput.h"
#include "app/Screens/Profiles/ProfileMessages.h"

namespace vezl {

PinSetModel::PinSetModel(QObject* parent)
    : QObject(parent)
{
}

QString PinSetModel::title() const
{
    return confirming() ? CodeHeadings::confirmProfileCode() : CodeHeadings::newProfileCode();
}

QString PinSetModel::prompt() const
{
    return confirming() ? CodeHeadings::typeAgain() : CodeHeadings::chooseCode();
}

void PinSetModel::complete(const QString& code)
{
    const CodeInput input = CodeInput::parse(code);
    if (!input.code) {
        setError(input.error);
        return;
    }
    if (!confirming()) {
        // The error is cleared only on the first step, so a mismatch message stays until the next
        // first entry.
        setError(QString());
        setFirstEntry(*input.code);
        return;
    }
    if (*input.code == m_firstEntry) {
        Q_EMIT codeSet(*input.code);
        // After a match the first entry is kept and the model stays in the confirm step.
        return;
    }
    setError(CodeMessages::mismatch());
    // Clearing the first entry is what returns the sheet to the first step.
    setFirstEntry(QString());
}

void PinSetModel::setFirstEntry(const QString& code)
{
    const bool was = confirming();
    m_firstEntry = code;
    if (was != confirming()) Q_EMIT confirmingChanged();
}

void PinSetModel::setError(const QString& error)
{
    if (m_error == error) return;
    m_error = error;
    Q_EMIT errorChanged();
}

} // namespace vezl
