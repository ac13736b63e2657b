#pragma once

#include "app/Data/Subs/ZipEntry.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace vezl {

// A reader of ZIP archives held in memory: stored and deflated members, no ZIP64, no
// multi-disk sets, no encryption, checksums not verified. It writes nothing to disk and never
// treats a member name as a path. Defects shorten the list or make a member's data absent
// (each logged under "vezl.subs.zip"); nothing throws.
class ZipArchive {
public:
    ZipArchive() = delete;

    // All members of one archive together unpack at most this many bytes, however often they
    // are read, so an archive of many small members that inflate hugely stays bounded.
    static constexpr qint64 maxTotalUnpackedBytes = 64 * 1024 * 1024;

    // The data begins with a local file header's signature ("PK\3\4").
    static bool isZip(const QByteArray& data);

    // The members in central-directory order, without those declaring more than maxEntryBytes
    // (directories are always listed). Lists without unpacking anything.
    static QList<ZipEntry> entries(const QByteArray& data, qint64 maxEntryBytes);

private:
    static std::optional<qsizetype> findEocd(const QByteArray& bytes);
    static quint32 u32(const QByteArray& bytes, qsizetype offset);
    static quint16 u16(const QByteArray& bytes, qsizetype offset);

    friend class ZipEntry;
};

} // namespace vezl
