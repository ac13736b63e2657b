/*
 * Drives the new-code field and the clear-code sheet on top of the store's PIN methods. setCode
 * parses the trimmed field with CodeInput and either shows its error or stores the code. askClear
 * opens the sheet, completeClear checks each entered code against the store and reads its lock-out
 * state before and after verifying, and cancelClear closes it. The private setters emit only on a
 * real change.
 */
#include "app/Screens/Settings/SecuritySettingsModel.h"

#include "app/Data/Persistence/CodeInput.h"
#include "app/Screens/Profiles/ProfileMessages.h"

namespace vezl {

namespace {

// QChar::isSpace also counts line breaks; these four are excluded so trimming leaves them in
// place.
bool isHorizontalSpace(QChar c) { return c.isSpace() && c != u'\n' && c != u'\r' && c != u'\v' && c != u'\f'; }

// Spaces and tabs go from both ends; line breaks stay (and make the code invalid).
QString trimHorizontal(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isHorizontalSpace(text[begin])) ++begin;
    while (end > begin && isHorizontalSpace(text[end - 1])) --end;
    // E.g. "\t1234 " gives "1234", while " 12\n34 " gives "12\n34".
    return text.mid(begin, end - begin);
}

} // namespace

SecuritySettingsModel::SecuritySettingsModel(QObject* parent)
    : QObject(parent)
{
}

void SecuritySettingsModel::setEnv(AppEnvironment* env)
{
    if (m_env == env) return;
    disconnect(m_watch);
    m_env = env;
    if (m_env) {
        // pinCodeChanged is relayed as hasCodeChanged, which is also the note's notifier.
        m_watch = connect(&m_env->prefs(), &PrefsStore::pinCodeChanged, this, &SecuritySettingsModel::hasCodeChanged);
    }
    Q_EMIT envChanged();
    // The new environment may hold a code where the old one had none, or the reverse.
    Q_EMIT hasCodeChanged();
}

void SecuritySettingsModel::setNewPin(const QString& text)
{
    if (m_newPin == text) return;
    m_newPin = text;
    Q_EMIT newPinChanged();
}

QString SecuritySettingsModel::note() const
{
    const QString first = hasCode() ? QStringLiteral("رمز حماية التطبيق مفعّل.")
                                    : QStringLiteral("عيّن رمزًا لقفل التطبيق بالكامل عند فتحه.");
    // The second sentence is appended in both cases.
    return first + QStringLiteral(" قفل ملف بعينه يكون من تعديل الملف نفسه.");
}

void SecuritySettingsModel::setCode()
{
    if (!m_env) return;
    const CodeInput input = CodeInput::parse(trimHorizontal(m_newPin));
    // No parsed code means refusal; the field keeps its text for correction.
    if (!input.code) {
        setMessage(input.error);
        return;
    }
    setMessage(QString());
    // Storing the code may lock the window at once (a code set before the lock was ever passed
    // in this run); the field is emptied first, while this screen surely still exists.
    setNewPin(QString());
    m_env->prefs().setPinCode(*input.code);
}

void SecuritySettingsModel::askClear()
{
    // Without a stored code the sheet never opens.
    if (!hasCode()) return;
    setClearError(QString());
    setClearing(true);
}

void SecuritySettingsModel::completeClear(const QString& code)
{
    if (!m_env || !m_clearing) return;
    PrefsStore& prefs = m_env->prefs();
    // While locked out the entered code is not verified at all.
    if (prefs.isPinCodeLocked()) {
        setClearError(CodeMessages::lockedOut());
        return;
    }
    if (!prefs.verifyPinCode(code)) {
        // A wrong code can itself start the lock-out, so the store is asked again afterwards and
        // that attempt already shows the lock-out message.
        setClearError(prefs.isPinCodeLocked() ? CodeMessages::lockedOut() : CodeMessages::wrongCode());
        return;
    }
    // The sheet, field and message are all reset before the stored code is removed.
    setClearError(QString());
    setClearing(false);
    setNewPin(QString());
    setMessage(QString());
    prefs.setPinCode(std::nullopt);
}

void SecuritySettingsModel::cancelClear()
{
    // The field and the set message are left as they were.
    setClearing(false);
    setClearError(QString());
}

void SecuritySettingsModel::setMessage(const QString& message)
{
    if (m_message == message) return;
    m_message = message;
    Q_EMIT messageChanged();
}

void SecuritySettingsModel::setClearing(bool on)
{
    if (m_clearing == on) return;
    m_clearing = on;
    Q_EMIT clearingChanged();
}

void SecuritySettingsModel::setClearError(const QString& error)
{
    if (m_clearError == error) return;
    m_clearError = error;
    Q_EMIT clearErrorChanged();
}

} // namespace vezl
