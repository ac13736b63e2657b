#include "app/Data/Subs/Inflate.h"

#include "platform/Compression/GzipHeader.h"
#include "platform/Compression/Inflater.h"

#include <span>

namespace vezl {

namespace {

std::span<const std::uint8_t> bytesOf(const QByteArray& data)
{
    return {reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size())};
}

} // namespace

std::optional<QByteArray> Inflate::rawDeflate(const QByteArray& data, qint64 maxBytes)
{
    qint64 decoded = 0;
    return rawDeflate(data, maxBytes, decoded);
}

std::optional<QByteArray> Inflate::rawDeflate(const QByteArray& data, qint64 maxBytes, qint64& decoded)
{
    decoded = 0;
    if (data.isEmpty() || maxBytes <= 1) return std::nullopt;
    auto result = plat::Inflater::inflate(bytesOf(data), plat::Inflater::Format::rawDeflate,
                                          static_cast<std::size_t>(maxBytes - 1));
    decoded = static_cast<qint64>(result.decoded);
    if (!result.ok() || result.bytes.empty()) return std::nullopt;
    return QByteArray(result.bytes.data(), static_cast<qsizetype>(result.bytes.size()));
}

std::optional<QByteArray> Inflate::gunzip(const QByteArray& data, qint64 maxBytes)
{
    if (data.isEmpty()) return std::nullopt;
    if (!plat::GzipHeader::hasMagic(bytesOf(data))) return data;
    // The body goes to the decoder with the trailer behind it: the decoder stops at the end of
    // the first member's stream, and the trailer is not checked.
    const auto body = plat::GzipHeader::bodyOffset(bytesOf(data));
    if (!body) return std::nullopt;
    const auto pos = static_cast<qsizetype>(*body);
    return rawDeflate(QByteArray::fromRawData(data.constData() + pos, data.size() - pos), maxBytes);
}

} // namespace vezl
