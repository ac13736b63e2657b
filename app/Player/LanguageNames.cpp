/*
 * Turns a language code into an ICU locale, then either reads ICU's English display name for it or
 * reduces it to a two-letter base code. Both entry points share localeOf, which turns away empty
 * and malformed tags and those without a language subtag. When it fails, englishName gives nothing
 * and baseLanguage falls back to the trimmed, lower-cased text.
 */
#include "app/Player/LanguageNames.h"

#include <unicode/locid.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>

namespace vezl::LanguageNames {

namespace {

std::optional<icu::Locale> localeOf(const QString& code)
{
    const QByteArray tag = code.trimmed().toUtf8();
    if (tag.isEmpty()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(tag.constData(), status);
    // A tag that parses but has an empty language part counts as no locale, so both callers take
    // their fallback.
    if (U_FAILURE(status) || locale.isBogus() || locale.getLanguage()[0] == '\0') return std::nullopt;
    return locale;
}

QString capitalised(const QString& text)
{
    QString out = text;
    bool wordStart = true;
    for (QChar& c : out) {
        if (wordStart && c.isLetter()) c = c.toUpper();
        // The flag is set from the character just handled, so "serbo-croatian (latin)" becomes
        // "Serbo-Croatian (Latin)". A digit after a space clears the flag, so a letter right after
        // that digit is not raised.
        wordStart = c.isSpace() || c == u'(' || c == u'-';
    }
    return out;
}

} // namespace

std::optional<QString> englishName(const QString& code)
{
    const auto locale = localeOf(code);
    if (!locale) return std::nullopt;
    icu::UnicodeString name;
    locale->getDisplayLanguage(icu::Locale::getEnglish(), name);
    std::string text;
    name.toUTF8String(text);
    const QString result = QString::fromStdString(text);
    // ICU answers with the code itself when it has no name for it.
    if (result.isEmpty() || result.compare(QString::fromLatin1(locale->getLanguage()), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return capitalised(result);
}

QString baseLanguage(const QString& code)
{
    const auto locale = localeOf(code);
    if (!locale) return code.trimmed().toLower();
    const QString language = QString::fromLatin1(locale->getLanguage()).toLower();
    if (language.size() == 3) {
        // ICU keeps a three-letter code as given; its two-letter form is found by going round.
        for (const char* const* two = uloc_getISOLanguages(); *two; ++two) {
            if (QLatin1String(icu::Locale(*two).getISO3Language()) == language) return QString::fromLatin1(*two);
        }
    }
    return language;
}

} // namespace vezl::LanguageNames
