/*
 * Implements the file primitives over POSIX calls. Every new file, whether temporary or set aside,
 * comes from writeNew, which creates it exclusively and removes it again on any failure. write
 * puts the bytes into a uniquely named temporary in the target's folder and renames it over the
 * target. keepAside uses the same exclusive creation to find the first free ".unreadable" name,
 * and ensurePrivateFolder builds missing folders parent first.
 */
#include "platform/Storage/AtomicFile.h"

#include "platform/Storage/StorageLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    // ::write may store fewer bytes than asked or be interrupted by a signal, so this loops until
    // all bytes are out and retries on EINTR.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Creates `path` exclusively with mode 0600 and writes `bytes`; never follows a symlink.
bool writeNew(const QByteArray& path, const QByteArray& bytes, bool sync)
{
    // O_EXCL makes open fail with EEXIST on a name that is taken, which callers use as the signal
    // to try another name.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    bool ok = writeAll(fd, bytes) && (!sync || ::fsync(fd) == 0);
    // A failing close counts as a failed write, and the half-written file is unlinked so no
    // partial copy stays behind.
    if (::close(fd) != 0) ok = false;
    if (!ok) ::unlink(path.constData());
    return ok;
}

} // namespace

AtomicFile::ReadStatus AtomicFile::read(const QString& path, QByteArray& out)
{
    out.clear();
    QFile file(path);
    if (!file.exists()) return ReadStatus::missing;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcStorage) << "cannot read" << path << file.errorString();
        return ReadStatus::failed;
    }
    out = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        qCWarning(lcStorage) << "read failed" << path << file.errorString();
        out.clear();
        return ReadStatus::failed;
    }
    return ReadStatus::ok;
}

bool AtomicFile::ensurePrivateFolder(const QString& folder)
{
    const QString clean = QDir::cleanPath(folder);
    if (QFileInfo(clean).isDir()) return true;
    const QString parent = QFileInfo(clean).path();
    // Parents are created first; the path of "/" is "/" itself, which stops the recursion.
    if (parent != clean && !ensurePrivateFolder(parent)) return false;
    // EEXIST covers another process creating the folder in the meantime; the isDir check still
    // refuses a plain file of that name.
    if (::mkdir(QFile::encodeName(clean).constData(), 0700) == 0 || errno == EEXIST) return QFileInfo(clean).isDir();
    qCWarning(lcStorage) << "cannot create folder" << clean << strerror(errno);
    return false;
}

bool AtomicFile::write(const QString& path, const QByteArray& bytes, bool durable)
{
    const QFileInfo info(path);
    if (!ensurePrivateFolder(info.path())) return false;
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    for (int attempt = 0; attempt < 8; ++attempt) {
        // The process id plus a random hex number keeps concurrent writers apart; a clash gives
        // EEXIST and a fresh name, for up to 8 tries.
        const QByteArray temp =
            QFile::encodeName(info.path() + "/." + info.fileName() + ".tmp-" + QString::number(::getpid()) + "-" +
                              QString::number(QRandomGenerator::global()->generate(), 16));
        if (!writeNew(temp, bytes, durable)) {
            if (errno == EEXIST) continue;
            qCWarning(lcStorage) << "cannot write" << path << strerror(errno);
            return false;
        }
        // The temporary sits in the target's folder, so rename stays on one file system and swaps
        // the content in a single step.
        if (::rename(temp.constData(), target.constData()) != 0) {
            qCWarning(lcStorage) << "cannot replace" << path << strerror(errno);
            ::unlink(temp.constData());
            return false;
        }
        return true;
    }
    return false;
}

QString AtomicFile::keepAside(const QString& path, const QByteArray& bytes)
{
    for (int n = 1; n < 1000; ++n) {
        const QString candidate = path + ".unreadable" + (n == 1 ? QString() : "." + QString::number(n));
        // Synced to disk before returning, because these bytes are the content being set aside.
        if (writeNew(QFile::encodeName(candidate), bytes, true)) {
            qCWarning(lcStorage) << "kept unreadable content of" << path << "as" << candidate;
            return candidate;
        }
        // Only a taken name moves on to the next number; any other error ends the search.
        if (errno != EEXIST) break;
    }
    qCWarning(lcStorage) << "could not keep unreadable content of" << path << "aside";
    return {};
}

} // namespace plat
