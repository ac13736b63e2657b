/*
 * Percent-encodes text for a chosen character set and decodes it strictly. The three URL sets go
 * through QUrl::toPercentEncoding with the extra marks from asciiMarks. The alphanumerics set
 * walks the text by code point and escapes each UTF-8 byte of anything that is not a Unicode
 * letter, mark or digit. decode collects all bytes first and checks UTF-8 once at the end, so a
 * character escaped as several triplets decodes whole.
 */
#include "platform/Net/PercentEncoding.h"

#include <QByteArray>
#include <QChar>
#include <QStringDecoder>
#include <QUrl>

namespace plat::PercentEncoding {

namespace {

// Marks each ASCII set lets through besides letters, digits and the unreserved "-._~".
QByteArray asciiMarks(CharacterSet allowed)
{
    // QUrl::toPercentEncoding already lets letters, digits and "-._~" through, so only the extra
    // marks are listed here.
    switch (allowed) {
    case CharacterSet::urlHostAllowed: return "!$&'()*+,;=:[]";
    case CharacterSet::urlPathAllowed: return "!$&'()*+,=:@/";
    case CharacterSet::urlQueryAllowed: return "!$&'()*+,;=:@/?";
    case CharacterSet::alphanumerics: break;
    }
    return {};
}

bool isAlphanumeric(char32_t ucs4)
{
    switch (QChar::category(ucs4)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other: return true;
    default: return false;
    }
}

void appendEscaped(QString& out, const QByteArray& utf8)
{
    static const char hex[] = "0123456789ABCDEF";
    for (char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        out += QLatin1Char('%');
        out += QLatin1Char(hex[b >> 4]);
        out += QLatin1Char(hex[b & 0xF]);
    }
}

int hexValue(char16_t c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<QString> encode(const QString& text, CharacterSet allowed)
{
    // A lone surrogate has no UTF-8 form; after this check a high surrogate always has its low
    // partner right after it.
    if (!QStringView(text).isValidUtf16()) return std::nullopt;
    if (allowed != CharacterSet::alphanumerics)
        return QString::fromLatin1(QUrl::toPercentEncoding(text, asciiMarks(allowed)));

    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        char32_t ucs4 = text.at(i).unicode();
        qsizetype len = 1;
        // A surrogate pair is judged as one code point and escaped as one, e.g. U+1F600 becomes
        // four triplets.
        if (QChar::isHighSurrogate(ucs4) && i + 1 < text.size()) {
            ucs4 = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            len = 2;
        }
        const QStringView piece = QStringView(text).mid(i, len);
        if (isAlphanumeric(ucs4))
            out += piece;
        else
            appendEscaped(out, piece.toUtf8());
        i += len;
    }
    return out;
}

std::optional<QString> decode(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('%')) {
            // Runs of literal characters go through UTF-8 untouched.
            qsizetype j = i;
            while (j < text.size() && text.at(j) != QLatin1Char('%')) ++j;
            bytes += QStringView(text).mid(i, j - i).toUtf8();
            // Set to j - 1 because the loop's ++i then lands on the "%" at j.
            i = j - 1;
            continue;
        }
        // Two characters must follow the "%": "%4" (size 2, i 0) fails because 2 >= 2.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hexValue(text.at(i + 1).unicode());
        const int lo = hexValue(text.at(i + 2).unicode());
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    // A truncated or invalid sequence sets the error flag: "%C3%A9" gives "é", while "%C3" alone
    // fails.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString out = utf8.decode(bytes);
    if (utf8.hasError()) return std::nullopt;
    return out;
}

std::optional<QString> encodeQueryValue(const QString& text)
{
    auto encoded = encode(text, CharacterSet::urlQueryAllowed);
    if (!encoded) return std::nullopt;
    // Runs after encode, so the "%" of each inserted escape is not escaped again: "a+b=c" becomes
    // "a%2Bb%3Dc".
    encoded->replace(u'+', QLatin1String("%2B"));
    encoded->replace(u'&', QLatin1String("%26"));
    encoded->replace(u'=', QLatin1String("%3D"));
    return encoded;
}

} // namespace plat::PercentEncoding
