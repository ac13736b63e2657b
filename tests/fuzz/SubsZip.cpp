// Hostile ZIP archives: listing and reading every member stays within the caps. The input is
// read as an archive as it is, and also spliced into a well-formed frame (header fields taken
// from the input) so the fuzzer reaches member reading without first guessing signatures.
#include "app/Data/Subs/ZipArchive.h"

#include <QLoggingCategory>

#include <cstdlib>

namespace {

constexpr qint64 cap = 4096;

void readAll(const QByteArray& bytes)
{
    (void)vezl::ZipArchive::isZip(bytes);
    for (const auto& entry : vezl::ZipArchive::entries(bytes, cap)) {
        const auto member = entry.data();
        if (member && member->size() > std::max<qint64>(cap, 63)) std::abort();
    }
}

void put(QByteArray& out, quint32 value, int size)
{
    for (int i = 0; i < size; ++i) out += char(i < 4 ? (value >> (8 * i)) & 0xff : 0);
}

quint32 field(const uint8_t* data, size_t size, size_t at, int width)
{
    quint32 value = 0;
    for (int i = 0; i < width && at + i < size; ++i) value |= quint32(data[at + i]) << (8 * i);
    return value;
}

// local header + payload + one central header + end record; methods, sizes, lengths and the
// local offset come from the input's first 12 bytes.
QByteArray framed(const uint8_t* data, size_t size)
{
    const QByteArray payload =
        size > 12 ? QByteArray(reinterpret_cast<const char*>(data) + 12, qsizetype(size - 12)) : QByteArray();
    const quint16 method = field(data, size, 0, 1) % 2 ? 8 : quint16(field(data, size, 0, 1));
    const quint32 compressed =
        field(data, size, 1, 1) ? quint32(payload.size()) + field(data, size, 2, 1) - 128 : quint32(payload.size());
    const quint32 uncompressed = field(data, size, 3, 3);
    const quint16 extra = quint16(field(data, size, 6, 1) % 8);
    const quint32 localOffset = field(data, size, 7, 1) == 0 ? 0 : field(data, size, 7, 4);

    QByteArray zip;
    put(zip, 0x04034b50, 4);
    put(zip, 20, 2);
    put(zip, 0, 2);
    put(zip, method, 2);
    put(zip, 0, 8);
    put(zip, compressed, 4);
    put(zip, uncompressed, 4);
    put(zip, 1, 2);
    put(zip, extra, 2);
    zip += 'm';
    zip += QByteArray(extra, 'e');
    zip += payload;
    const quint32 central = quint32(zip.size());
    put(zip, 0x02014b50, 4);
    put(zip, 20, 2);
    put(zip, 20, 2);
    put(zip, 0, 2);
    put(zip, method, 2);
    put(zip, 0, 8);
    put(zip, compressed, 4);
    put(zip, uncompressed, 4);
    put(zip, 1, 2);
    put(zip, 0, 2);
    put(zip, 0, 2);
    put(zip, 0, 8);
    put(zip, localOffset, 4);
    zip += 'm';
    const quint32 centralSize = quint32(zip.size()) - central;
    put(zip, 0x06054b50, 4);
    put(zip, 0, 4);
    put(zip, 1, 2);
    put(zip, 1, 2);
    put(zip, centralSize, 4);
    put(zip, central, 4);
    put(zip, 0, 2);
    return zip;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("vezl.subs.zip.warning=false"));
        return true;
    }();
    (void)quiet;
    readAll(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    readAll(framed(data, size));
    return 0;
}
