/*
 * Runs the application lock as a three-mode state machine over the environment's preferences.
 * start picks unlock or setNew once. complete parses each entered code and routes it by mode:
 * setNew holds the first entry and moves to confirmNew; confirmNew either saves the code or
 * returns to setNew with a mismatch error; unlock checks the lockout and the stored code. Both
 * successful paths end in pass, which writes the unlock time and emits unlocked. Errors and modes
 * emit their signals only on a real change.
 */
#include "app/Screens/Profiles/LockModel.h"

#include "app/Data/Persistence/CodeInput.h"
#include "app/Screens/Profiles/ProfileMessages.h"

#include <chrono>

namespace vezl {

LockModel::LockModel(QObject* parent)
    : QObject(parent)
{
}

void LockModel::setEnv(AppEnvironment* env)
{
    if (m_env == env) return;
    m_env = env;
    Q_EMIT envChanged();
}

QString LockModel::title() const
{
    switch (m_mode) {
    case Mode::unlock: return CodeHeadings::unlockApp();
    case Mode::setNew: return CodeHeadings::newAppCode();
    case Mode::confirmNew: return CodeHeadings::confirmAppCode();
    }
    // Reached only for a value outside the enum, which yields an empty title.
    return {};
}

QString LockModel::prompt() const
{
    switch (m_mode) {
    case Mode::unlock: return {};
    case Mode::setNew: return CodeHeadings::chooseCode();
    case Mode::confirmNew: return CodeHeadings::typeAgain();
    }
    return {};
}

double LockModel::nowSeconds() const
{
    // This dereferences m_env unchecked; start and complete both test it before any path that gets
    // here.
    return std::chrono::duration<double>(m_env->clock().wallNow().time_since_epoch()).count();
}

void LockModel::start()
{
    // m_started is set only once an environment is present, so a call made before env is set can
    // be repeated later.
    if (m_started || !m_env) return;
    m_started = true;
    if (!m_env->prefs().hasPinCode()) {
        setMode(Mode::setNew);
        return;
    }
    setMode(Mode::unlock);
    // When the stored time is still ahead, for example 100 seconds from now, the lock passes with
    // no input while the mode stays unlock.
    if (m_env->prefs().unlockedUntil() > nowSeconds()) Q_EMIT unlocked();
}

void LockModel::complete(const QString& code)
{
    if (!m_env) return;
    // Each attempt starts by clearing the last error, so a mismatch message disappears at the next
    // entry.
    setError(QString());
    const CodeInput input = CodeInput::parse(code);
    // On a parse failure the parser's own error is shown and the mode stays as it was.
    if (!input.code) {
        setError(input.error);
        return;
    }
    switch (m_mode) {
    case Mode::setNew:
        // The first entry is held only in memory until the second one matches it.
        m_firstEntry = *input.code;
        setMode(Mode::confirmNew);
        return;
    case Mode::confirmNew: completeConfirm(*input.code); return;
    case Mode::unlock: completeUnlock(*input.code); return;
    }
}

void LockModel::completeConfirm(const QString& code)
{
    if (code != m_firstEntry) {
        setError(CodeMessages::mismatch());
        m_firstEntry.clear();
        setMode(Mode::setNew);
        return;
    }
    m_env->prefs().setPinCode(code);
    pass();
}

void LockModel::completeUnlock(const QString& code)
{
    PrefsStore& prefs = m_env->prefs();
    // While the lockout runs, the code is refused without being verified.
    if (prefs.isPinCodeLocked()) {
        setError(CodeMessages::lockedOut());
        return;
    }
    if (!prefs.verifyPinCode(code)) {
        // The lockout is tested again after verifying, so the failed attempt that triggers it
        // already shows the lockout message.
        setError(prefs.isPinCodeLocked() ? CodeMessages::lockedOut() : CodeMessages::wrongCode());
        return;
    }
    pass();
}

void LockModel::pass()
{
    // The window may take the lock screen down as soon as the unlock time is written.
    const QPointer<LockModel> self(this);
    // For example, a now of 1000 stores an unlock time of 44200.
    m_env->prefs().setUnlockedUntil(nowSeconds() + unlockTtl);
    if (self) Q_EMIT unlocked();
}

void LockModel::setMode(Mode mode)
{
    if (m_mode == mode) return;
    m_mode = mode;
    Q_EMIT modeChanged();
}

void LockModel::setError(const QString& error)
{
    if (m_error == error) return;
    m_error = error;
    Q_EMIT errorChanged();
}

} // namespace vezl
