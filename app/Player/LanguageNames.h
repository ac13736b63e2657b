#pragma once
// English display names of language codes ("ar", "ara", "en-US" ...) from ICU's locale data,
// every word capitalised; nothing when ICU has no name for the code. Pure; any thread.
#include <QString>

#include <optional>

namespace vezl::LanguageNames {

std::optional<QString> englishName(const QString& code);
// The two-letter code of a language code where one exists ("jpn" gives "ja", "en-US" gives
// "en"), else the code's language part lower-cased; "" for an empty code.
QString baseLanguage(const QString& code);

} // namespace vezl::LanguageNames
