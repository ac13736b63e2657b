#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace vezl {

class ZipArchiveBytes;

// One member of an archive listed by ZipArchive. Listing reads no member data, so callers can
// choose by name before anything is unpacked.
class ZipEntry {
public:
    QString name;             // as stored in the central directory
    bool isDirectory = false; // the name ends with "/"

    // Reads, checks and unpacks the member on each call; absent when it is damaged, uses a
    // method other than stored or deflate, is over the cap, or the archive's unpacking budget
    // is spent.
    std::optional<QByteArray> data() const;

private:
    friend class ZipArchive;

    std::shared_ptr<ZipArchiveBytes> archive_;
    quint32 localHeaderOffset_ = 0;
    quint16 method_ = 0;
    quint32 compressedSize_ = 0;
    quint32 uncompressedSize_ = 0;
    qint64 maxEntryBytes_ = 0;
};

} // namespace vezl
