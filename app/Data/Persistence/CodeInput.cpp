/*
 * Checks that typed text is exactly four characters, each a digit in one of three Unicode ranges,
 * and returns those digits as ASCII; any other length or character gives no code and the refusal
 * message.
 */
#include "app/Data/Persistence/CodeInput.h"

namespace vezl {

namespace {

constexpr qsizetype kCodeLength = 4;

std::optional<char> asciiDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return char(u - u'0' + '0');
    // Each range maps by its offset from its own zero: U+0663 minus U+0660 is 3, giving '3'.
    if (u >= u'\u0660' && u <= u'\u0669') return char(u - u'\u0660' + '0');
    if (u >= u'\u06F0' && u <= u'\u06F9') return char(u - u'\u06F0' + '0');
    return std::nullopt;
}

} // namespace

QString CodeInput::refusalMessage() { return QStringLiteral("أدخل رمزاً من 4 أرقام"); }

CodeInput CodeInput::parse(const QString& text)
{
    if (text.size() != kCodeLength) return {std::nullopt, refusalMessage()};
    QString code;
    code.reserve(kCodeLength);
    for (const QChar c : text) {
        const auto digit = asciiDigit(c);
        if (!digit) return {std::nullopt, refusalMessage()};
        code.append(QLatin1Char(*digit));
    }
    return {code, QString()};
}

} // namespace vezl
