#include "platform/Text/SubtitleBytes.h"

#include "platform/Text/WindowsArabicCodec.h"

#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace plat {

namespace {

// How much of a file's start the unmarked UTF-16 test looks at.
constexpr qsizetype kUtf16SampleBytes = 1024;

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

std::optional<QStringConverter::Encoding> utf16Mark(QByteArrayView bytes)
{
    if (bytes.size() < 2) return std::nullopt;
    const auto first = static_cast<quint8>(bytes[0]);
    const auto second = static_cast<quint8>(bytes[1]);
    if (first == 0xFF && second == 0xFE) return QStringConverter::Utf16LE;
    if (first == 0xFE && second == 0xFF) return QStringConverter::Utf16BE;
    return std::nullopt;
}

// UTF-16 without a mark: at least an eighth of the sampled code units have a zero byte on one
// side (their ASCII), and the other side is zero in at most an eighth as many (a letter such
// as U+0600 or U+0100 may be). Text of any other encoding has no zero byte at all.
std::optional<QStringConverter::Encoding> unmarkedUtf16(QByteArrayView bytes)
{
    const qsizetype sample = std::min(bytes.size(), kUtf16SampleBytes) & ~qsizetype(1);
    const qsizetype units = sample / 2;
    if (units < 2) return std::nullopt;
    qsizetype zeroFirst = 0;
    qsizetype zeroSecond = 0;
    for (qsizetype i = 0; i < sample; i += 2) {
        zeroFirst += bytes[i] == 0 ? 1 : 0;
        zeroSecond += bytes[i + 1] == 0 ? 1 : 0;
    }
    const auto oneSided = [units](qsizetype zeros, qsizetype otherZeros) {
        return zeros * 8 >= units && otherZeros * 8 <= zeros;
    };
    if (oneSided(zeroSecond, zeroFirst)) return QStringConverter::Utf16LE;
    if (oneSided(zeroFirst, zeroSecond)) return QStringConverter::Utf16BE;
    return std::nullopt;
}

} // namespace

bool isUtf16Text(QByteArrayView head) { return utf16Mark(head) || unmarkedUtf16(head); }

QString decodeSubtitleBytes(const QByteArray& bytes)
{
    if (const auto marked = utf16Mark(bytes)) return decodeUtf16(*marked, QByteArrayView(bytes).sliced(2));
    if (const auto unmarked = unmarkedUtf16(bytes)) {
        // A guess: text that does not decode as it goes on as any unmarked file does.
        if (QString text = decodeUtf16(*unmarked, bytes); !text.isEmpty()) return text;
    }

    const auto at = [&bytes](qsizetype i) { return static_cast<quint8>(bytes.at(i)); };
    QByteArrayView body(bytes);
    if (bytes.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) body = body.sliced(3);
    QStringDecoder utf8(QStringConverter::Utf8,
                        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = utf8.decode(body);
    if (!utf8.hasError()) return text;
    return WindowsArabicCodec::decode(body).value_or(QString());
}

} // namespace plat
