/*
 * Reads a ZIP archive held in memory. It finds the end-of-central-directory record, walks the
 * central directory into ZipEntry values, and unpacks one member on demand from its local header.
 * All entries of an archive share one ZipArchiveBytes that holds the bytes and a total unpacking
 * budget. Each data() call takes from that budget before unpacking and gives back what it did not
 * use. Only stored and deflated members are unpacked, and a damaged directory ends the listing
 * early while keeping the entries already read.
 */
#include "app/Data/Subs/ZipArchive.h"

#include "app/Data/Subs/Inflate.h"
#include "app/Data/Subs/SubsLogging.h"
#include "app/Data/Subs/ZipArchiveBytes.h"

#include <QStringDecoder>

#include <algorithm>

namespace vezl {

namespace {

// Little-endian signatures of the end record, the central header and the local header.
constexpr quint32 eocdSignature = 0x06054b50;
constexpr quint32 centralSignature = 0x02014b50;
constexpr quint32 localSignature = 0x04034b50;
// Fixed sizes of these three records, before their variable-length name, extra and comment fields.
constexpr qsizetype eocdSize = 22;
constexpr qsizetype centralHeaderSize = 46;
constexpr qsizetype localHeaderSize = 30;
// An archive comment is at most 65535 bytes long, so the end record lies within this distance of
// the end of the data.
constexpr qsizetype maxCommentLength = 65536;

constexpr quint16 methodStored = 0;
constexpr quint16 methodDeflate = 8;

QString decodeName(const char* bytes, qsizetype length)
{
    // Names are read as strict UTF-8, and any decoding error falls back to Latin-1, which accepts
    // every byte.
    QStringDecoder utf8(QStringConverter::Utf8,
                        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString name = utf8.decode(QByteArrayView(bytes, length));
    if (!utf8.hasError()) return name;
    return QString::fromLatin1(bytes, length);
}

} // namespace

// Only the first four bytes are checked, because a local header must open the data.
bool ZipArchive::isZip(const QByteArray& data) { return data.size() >= 4 && u32(data, 0) == localSignature; }

// Neither reader checks bounds, so each caller first makes sure the offset plus the width fits
// inside the bytes.
quint32 ZipArchive::u32(const QByteArray& bytes, qsizetype offset)
{
    const auto* p = reinterpret_cast<const quint8*>(bytes.constData()) + offset;
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 ZipArchive::u16(const QByteArray& bytes, qsizetype offset)
{
    const auto* p = reinterpret_cast<const quint8*>(bytes.constData()) + offset;
    return quint16(p[0] | p[1] << 8);
}

std::optional<qsizetype> ZipArchive::findEocd(const QByteArray& bytes)
{
    const qsizetype count = bytes.size();
    if (count < eocdSize) return std::nullopt;
    // The scan runs backwards from the last place a 22-byte record fits, as far as the longest
    // comment allows. The cheap 'P' byte test skips most positions before the four-byte compare.
    const qsizetype lowest = std::max<qsizetype>(0, count - eocdSize - maxCommentLength);
    for (qsizetype pos = count - eocdSize; pos >= lowest; --pos) {
        if (bytes.at(pos) == 'P' && u32(bytes, pos) == eocdSignature) return pos;
    }
    return std::nullopt;
}

QList<ZipEntry> ZipArchive::entries(const QByteArray& data, qint64 maxEntryBytes)
{
    QList<ZipEntry> list;
    const auto eocd = findEocd(data);
    if (!eocd) {
        qCWarning(lcSubsZip) << "not a readable archive: no end of central directory record";
        return list;
    }
    // Offsets 10 and 16 of the end record hold the total entry count and the offset where the
    // central directory starts.
    const quint16 total = u16(data, *eocd + 10);
    qint64 pos = u32(data, *eocd + 16);
    if (total == 0) return list;

    // One ZipArchiveBytes is shared by every entry, so maxTotalUnpackedBytes is spent across all
    // members together.
    auto archive = std::make_shared<ZipArchiveBytes>(data, maxTotalUnpackedBytes);
    const qint64 count = data.size();
    for (int i = 0; i < total; ++i) {
        // Each header must fit and carry its signature before any field is read. Otherwise listing
        // stops and returns the entries read so far.
        if (pos + centralHeaderSize > count || u32(data, pos) != centralSignature) {
            qCWarning(lcSubsZip) << "central directory damaged at member" << i << "of" << total;
            break;
        }
        const quint16 nameLength = u16(data, pos + 28);
        if (pos + centralHeaderSize + nameLength > count) {
            qCWarning(lcSubsZip) << "central directory cut off in the name of member" << i;
            break;
        }
        ZipEntry entry;
        entry.name = decodeName(data.constData() + pos + centralHeaderSize, nameLength);
        entry.isDirectory = entry.name.endsWith(u'/');
        entry.archive_ = archive;
        // In the central header, the method sits at offset 10, the compressed and uncompressed
        // sizes at 20 and 24, and the local header offset at 42.
        entry.method_ = u16(data, pos + 10);
        entry.compressedSize_ = u32(data, pos + 20);
        entry.uncompressedSize_ = u32(data, pos + 24);
        entry.localHeaderOffset_ = u32(data, pos + 42);
        entry.maxEntryBytes_ = maxEntryBytes;
        // Files declaring more than maxEntryBytes uncompressed are left out of the list, though
        // the walk still steps over them; directories always stay.
        if (entry.isDirectory || entry.uncompressedSize_ <= maxEntryBytes) list.append(std::move(entry));
        // Steps past the name, the extra field and the comment, whose lengths sit at offsets 30
        // and 32.
        pos += centralHeaderSize + nameLength + u16(data, pos + 30) + u16(data, pos + 32);
    }
    return list;
}

std::optional<QByteArray> ZipEntry::data() const
{
    if (!archive_) return std::nullopt;
    const QByteArray& bytes = archive_->bytes();
    const qint64 count = bytes.size();
    const qint64 header = localHeaderOffset_;
    if (header + localHeaderSize > count || ZipArchive::u32(bytes, header) != localSignature) {
        qCWarning(lcSubsZip) << "member" << name << "has no local header at its offset";
        return std::nullopt;
    }
    // The data begins after the local header's own name and extra-field lengths, which are read
    // here and not taken from the central directory.
    const qint64 start =
        header + localHeaderSize + ZipArchive::u16(bytes, header + 26) + ZipArchive::u16(bytes, header + 28);
    if (start + compressedSize_ > count) {
        qCWarning(lcSubsZip) << "member" << name << "runs past the end of the archive";
        return std::nullopt;
    }
    // fromRawData does not copy, so packed only borrows the archive bytes.
    const QByteArray packed = QByteArray::fromRawData(bytes.constData() + start, compressedSize_);

    if (method_ == methodStored) {
        // A stored member must get its whole size from the budget; on a partial grant the grant
        // goes back and nothing is copied.
        if (compressedSize_ > maxEntryBytes_) return std::nullopt;
        const qint64 granted = archive_->take(compressedSize_);
        if (granted < compressedSize_) {
            archive_->giveBack(granted);
            qCWarning(lcSubsZip) << "archive unpacking budget spent before member" << name;
            return std::nullopt;
        }
        // This deep copy makes the result independent of the shared archive bytes.
        return QByteArray(packed.constData(), packed.size());
    }
    if (method_ != methodDeflate) {
        qCWarning(lcSubsZip) << "member" << name << "uses unsupported method" << method_;
        return std::nullopt;
    }
    if (uncompressedSize_ > maxEntryBytes_) return std::nullopt;

    // An output of up to 63 bytes is accepted whatever the declared size; beyond that it may not
    // exceed the declared size.
    const qint64 maxBytes = std::max<qint64>(qint64(uncompressedSize_) + 1, 64);
    // maxBytes is one past the largest output accepted. A declared size of 1000 gives 1001 and
    // asks the budget for 1000, while a declared size of 10 gives 64 and asks for 63. A smaller
    // grant lowers the limit passed to rawDeflate to the grant plus one.
    const qint64 granted = archive_->take(maxBytes - 1);
    qint64 decoded = 0;
    auto inflated = Inflate::rawDeflate(packed, std::min(maxBytes, granted + 1), decoded);
    // The budget pays for what was inflated, kept or not; the rest of the grant goes back.
    archive_->giveBack(granted - std::min(decoded, granted));
    if (!inflated) {
        qCWarning(lcSubsZip) << "member" << name
                             << (granted < maxBytes - 1 ? "not inflated: archive unpacking budget spent"
                                                        : "does not inflate within its declared size");
        return std::nullopt;
    }
    return inflated;
}

} // namespace vezl
