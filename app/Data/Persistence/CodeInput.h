#pragma once
// CodeInput: what the field that sets a lock code accepts: exactly four digits. Arabic-Indic
// (U+0660..U+0669) and Eastern Arabic-Indic (U+06F0..U+06F9) digits count as the ASCII digits
// of the same value, so a code typed on an Arabic or Persian layout opens with the same keys
// later. Anything else (fewer or more characters, spaces, other scripts' digits) is refused
// with a message for the user.
#include <QString>

#include <optional>

namespace vezl {

struct CodeInput {
    std::optional<QString> code; // four ASCII digits when accepted
    QString error;               // empty when accepted

    static CodeInput parse(const QString& text);
    static QString refusalMessage();
};

} // namespace vezl
