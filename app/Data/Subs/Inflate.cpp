#include "app/Data/Subs/Inflate.h"

#include "platform/Compression/Inflater.h"

#include <span>

namespace vezl {

namespace {

enum GzipFlag : quint8 {
    fhcrc = 0x02,
    fextra = 0x04,
    fname = 0x08,
    fcomment = 0x10,
};

// Index just past the zero byte that ends a header string, or length + 1 when there is none.
qsizetype skipZeroTerminated(const QByteArray& data, qsizetype pos)
{
    if (pos >= data.size()) return data.size() + 1;
    const qsizetype zero = data.indexOf('\0', pos);
    return zero < 0 ? data.size() + 1 : zero + 1;
}

} // namespace

std::optional<QByteArray> Inflate::rawDeflate(const QByteArray& data, qint64 maxBytes)
{
    if (data.isEmpty() || maxBytes <= 1) return std::nullopt;
    const std::span<const std::uint8_t> input(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                              static_cast<std::size_t>(data.size()));
    auto result = plat::Inflater::inflate(input, plat::Inflater::Format::rawDeflate,
                                          static_cast<std::size_t>(maxBytes - 1));
    if (!result.ok() || result.bytes.empty()) return std::nullopt;
    return QByteArray(result.bytes.data(), static_cast<qsizetype>(result.bytes.size()));
}

std::optional<QByteArray> Inflate::gunzip(const QByteArray& data, qint64 maxBytes)
{
    if (data.isEmpty()) return std::nullopt;
    const auto byte = [&data](qsizetype i) { return static_cast<quint8>(data.at(i)); };
    if (data.size() < 2 || byte(0) != 0x1f || byte(1) != 0x8b) return data;
    if (data.size() < 10 || byte(2) != 8) return std::nullopt;

    const quint8 flags = byte(3);
    qsizetype pos = 10;
    if (flags & fextra) {
        if (pos + 2 > data.size()) return std::nullopt;
        pos += 2 + byte(pos) + 256 * byte(pos + 1);
    }
    if (flags & fname) pos = skipZeroTerminated(data, pos);
    if (flags & fcomment) pos = skipZeroTerminated(data, pos);
    if (flags & fhcrc) pos += 2;
    if (pos >= data.size()) return std::nullopt;
    return rawDeflate(QByteArray::fromRawData(data.constData() + pos, data.size() - pos), maxBytes);
}

} // namespace vezl
