#pragma once

#include <QByteArray>
#include <QString>

namespace plat {

// File primitives shared by the stores: whole-file reads, atomic private writes, and
// keeping unreadable bytes aside. Blocking file I/O on the calling thread; safe from any
// thread as long as two threads do not write the same path at once. Failures are returned
// (false / a status) and never thrown.
class AtomicFile {
public:
    enum class ReadStatus { ok, missing, failed };

    // Reads the whole file into `out`. `missing` when it does not exist.
    static ReadStatus read(const QString& path, QByteArray& out);

    // Replaces `path` with `bytes`: written to a temporary file (mode 0600) in the same
    // folder, flushed to disk when `durable`, then renamed over the target, so readers see
    // the old or the new content and never a mix. Creates the folder (0700) when missing.
    static bool write(const QString& path, const QByteArray& bytes, bool durable = true);

    // Creates `folder` and missing parents; the folders it creates get mode 0700.
    static bool ensurePrivateFolder(const QString& folder);

    // Writes `bytes` to "<path>.unreadable" (or ".unreadable.2", ".3" ... when taken) and
    // returns the path used, or an empty text when nothing could be written.
    static QString keepAside(const QString& path, const QByteArray& bytes);
};

} // namespace plat
