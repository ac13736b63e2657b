/*
 * Buffers typed digits in a QString and exposes only their count. tap appends one ASCII digit and,
 * on reaching codeLength, empties the buffer before emitting completed with the whole code.
 * handleKey turns typed characters into digits through CodeInput and sends Backspace or Delete to
 * backspace. countChanged fires only when the length moves.
 */
#include "app/Screens/Profiles/PinEntryModel.h"

#include "app/Data/Persistence/CodeInput.h"

#include <optional>

namespace vezl {

namespace {

// The digit a typed character stands for, by the same rule the code field applies.
std::optional<int> digitOf(QChar c)
{
    // The character is repeated to a full code so the parser sees a complete entry; for example
    // '7' becomes "7777", and the first parsed character minus '0' gives 7.
    const CodeInput parsed = CodeInput::parse(QString(PinEntryModel::codeLength, c));
    if (!parsed.code) return std::nullopt;
    return parsed.code->at(0).unicode() - u'0';
}

} // namespace

PinEntryModel::PinEntryModel(QObject* parent)
    : QObject(parent)
{
}

void PinEntryModel::setEntered(QString entered)
{
    if (entered == m_entered) return;
    // A replacement of the same length changes no dot, so it emits nothing.
    const bool countMoved = entered.size() != m_entered.size();
    m_entered = std::move(entered);
    if (countMoved) Q_EMIT countChanged();
}

void PinEntryModel::tap(int digit)
{
    if (digit < 0 || digit > 9 || m_entered.size() >= codeLength) return;
    const QString next = m_entered + QChar(u'0' + digit);
    if (next.size() < codeLength) {
        setEntered(next);
        return;
    }
    // The buffer is emptied before the emit, so handlers see a count of 0 and any digit tapped
    // from within them starts a new code.
    setEntered(QString());
    Q_EMIT completed(next);
}

void PinEntryModel::backspace()
{
    if (!m_entered.isEmpty()) setEntered(m_entered.chopped(1));
}

bool PinEntryModel::handleKey(int key, const QString& text)
{
    if (!text.isEmpty()) {
        // The typed text is tested before the key code, and only its first character counts.
        if (const auto digit = digitOf(text.at(0))) {
            tap(*digit);
            return true;
        }
    }
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        backspace();
        return true;
    }
    // Returning false lets the key travel on to other handlers.
    return false;
}

void PinEntryModel::clear() { setEntered(QString()); }

} // namespace vezl
