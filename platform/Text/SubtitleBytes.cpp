#include "platform/Text/SubtitleBytes.h"

#include "platform/Text/WindowsArabicCodec.h"

#include <QStringDecoder>

namespace plat {

namespace {

QString decodeStrict(QStringConverter::Encoding encoding, QByteArrayView bytes)
{
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

QString decodeUtf16(QStringConverter::Encoding encoding, QByteArrayView bytes)
{
    if (bytes.size() % 2 != 0) return {};
    return decodeStrict(encoding, bytes);
}

} // namespace

QString decodeSubtitleBytes(const QByteArray& bytes)
{
    const auto at = [&bytes](qsizetype i) { return static_cast<quint8>(bytes.at(i)); };
    if (bytes.size() >= 2 && at(0) == 0xFF && at(1) == 0xFE)
        return decodeUtf16(QStringConverter::Utf16LE, QByteArrayView(bytes).sliced(2));
    if (bytes.size() >= 2 && at(0) == 0xFE && at(1) == 0xFF)
        return decodeUtf16(QStringConverter::Utf16BE, QByteArrayView(bytes).sliced(2));

    QByteArrayView body(bytes);
    if (bytes.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) body = body.sliced(3);
    QStringDecoder utf8(QStringConverter::Utf8,
                        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = utf8.decode(body);
    if (!utf8.hasError()) return text;
    return WindowsArabicCodec::decode(body).value_or(QString());
}

} // namespace plat
