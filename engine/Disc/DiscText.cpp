/*
 * Thin wrappers over Qt's text classes that turn disc-image name bytes into UTF-8 std::strings,
 * compare and upper-case them, and format name lists for log lines.
 */
#include "engine/Disc/DiscText.h"

#include <QString>
#include <QStringDecoder>

namespace brisen::DiscText {

std::string decodeUTF8(const uint8_t* bytes, size_t count)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(count)).toStdString();
}

std::string decodeUTF16BE(const uint8_t* bytes, size_t count)
{
    QStringDecoder decoder(QStringDecoder::Utf16BE, QStringDecoder::Flag::Stateless);
    // Masking with ~1 rounds the count down to even, so 5 bytes decode as two UTF-16 units and the
    // fifth byte is dropped.
    const QByteArray even(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(count & ~size_t(1)));
    return QString(decoder(even)).toStdString();
}

bool canonicallyEqual(const std::string& a, const std::string& b)
{
    // Byte-equal texts return at once without the cost of normalising both.
    if (a == b) return true;
    const QString qa = QString::fromStdString(a).normalized(QString::NormalizationForm_C);
    const QString qb = QString::fromStdString(b).normalized(QString::NormalizationForm_C);
    return qa == qb;
}

std::string upper(const std::string& text) { return QString::fromStdString(text).toUpper().toStdString(); }

std::string quotedList(const std::vector<std::string>& items)
{
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? ", \"" : "\"") + items[i] + "\"";
    return out + "]";
}

} // namespace brisen::DiscText
