/*
 * Keeps one file per key in a folder, plus a map, m_known, of what this instance last read or
 * wrote, and serves every read from that map. setData and remove change the file and the map
 * together under m_mutex. Because of that, a later rescan finds no difference for the store's own
 * writes. Watch events are merged into one queued rescan, which re-reads every file whose name
 * decodes back to a key, updates the map, drops keys whose files are gone, renews the file watches
 * and emits changedExternally with the keys that differ. The constructor's first scan fills the
 * map silently.
 */
#include "platform/Storage/FolderCloudStore.h"

#include "platform/Storage/StorageLog.h"

#include "platform/Storage/AtomicFile.h"
#include "platform/System/ConfigReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace plat {

namespace {

// Files larger than this (32 × 1024 × 1024 = 33,554,432 bytes) are skipped by size before any
// read, and a key whose file grows past it drops out of m_known.
constexpr qint64 kMaxValueBytes = 32LL * 1024 * 1024;

// The bytes copied into file names unchanged. Every other byte, including '.', '/' and '%', is
// escaped, so no name can be "." or ".." or hold a separator.
bool isPlain(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

} // namespace

FolderCloudStore::FolderCloudStore(const QString& folder, QObject* parent)
    : CloudKeyValueStore(parent)
    , m_folder(QDir::cleanPath(folder))
{
    // A folder that cannot be prepared is only logged; the store is still built with whatever the
    // folder holds.
    if (!AtomicFile::ensurePrivateFolder(m_folder)) qCWarning(lcStorage) << "cloud folder unavailable:" << m_folder;
    {
        std::lock_guard lock(m_mutex);
        // rescanLocked expects m_mutex held; the list of changes it returns is dropped here, so
        // content present at start is never reported as an external change.
        rescanLocked(); // the starting view; nothing is reported for it
    }
    m_watcher.addPath(m_folder);
    watchFiles();
    // The folder watch sees files added, removed or renamed, and the per-file watches from
    // watchFiles see in-place rewrites; both only queue a rescan.
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &FolderCloudStore::queueRescan);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &FolderCloudStore::queueRescan);
}

QString FolderCloudStore::configuredFolder(const ConfigReader& info)
{
    // A configured value of only whitespace counts as unset, so the default folder under the
    // generic data location is used.
    const QString named = info.value("CLOUD_STORE_FOLDER").value_or(QString()).trimmed();
    if (!named.isEmpty()) return named;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/vezl/cloud";
}

// Works on the key's UTF-8 bytes. Plain bytes are copied and each other byte becomes '%' plus two
// uppercase hex digits; e.g. "a.b" becomes "a%2Eb" and "é" (bytes C3 A9) becomes "%C3%A9".
QString FolderCloudStore::fileNameForKey(const QString& key)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    QString name;
    for (const char c : key.toUtf8()) {
        if (isPlain(c)) {
            name += QLatin1Char(c);
        } else {
            // Going through unsigned char keeps bytes above 0x7F in 128..255, so both nibbles
            // index 0..15 of kHex.
            const auto u = static_cast<unsigned char>(c);
            name += QLatin1Char('%');
            name += QLatin1Char(kHex[u >> 4]);
            name += QLatin1Char(kHex[u & 0xF]);
        }
    }
    return name;
}

std::optional<QString> FolderCloudStore::keyForFileName(const QString& name)
{
    if (name.isEmpty()) return std::nullopt;
    // Characters outside Latin-1 become '?' here, which re-encodes as "%3F", so such names fail
    // the round-trip check below.
    const QByteArray bytes = QByteArray::fromPercentEncoding(name.toLatin1());
    const QString key = QString::fromUtf8(bytes);
    // Only names this store writes count: anything else (editor backups, sync-tool files) is not a key.
    if (fileNameForKey(key) != name) return std::nullopt;
    return key;
}

// Answers from m_known only, so a change on disk shows here only after a rescan has run on the
// owner thread.
std::optional<QByteArray> FolderCloudStore::data(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_known.constFind(key);
    if (it == m_known.constEnd()) return std::nullopt;
    return *it;
}

bool FolderCloudStore::setData(const QString& key, const QByteArray& value)
{
    const QString name = fileNameForKey(key);
    // The limit counts escaped characters, so each non-plain byte costs three: 41 two-byte
    // characters give 246 and are refused.
    if (name.size() > 240) {
        qCWarning(lcStorage) << "key too long for a file name";
        return false;
    }
    // The lock is held across the file write so a rescan cannot read the new file before m_known
    // matches it and report our own write as external.
    std::lock_guard lock(m_mutex);
    // Not forced to disk: the values mirror what the preferences already hold durably, and
    // callers on the main thread should not wait for the disk.
    if (!AtomicFile::write(m_folder + "/" + name, value, false)) return false;
    m_known.insert(key, value);
    return true;
}

bool FolderCloudStore::remove(const QString& key)
{
    std::lock_guard lock(m_mutex);
    // encodeName gives the local 8-bit path that unlink needs.
    const QByteArray path = QFile::encodeName(m_folder + "/" + fileNameForKey(key));
    // A file that is already missing (ENOENT) counts as removed, so removing an absent key
    // succeeds; any other error leaves m_known untouched and returns false.
    if (::unlink(path.constData()) != 0 && errno != ENOENT) {
        qCWarning(lcStorage) << "cannot remove a cloud value:" << strerror(errno);
        return false;
    }
    m_known.remove(key);
    return true;
}

bool FolderCloudStore::synchronize()
{
    // Calls rescan directly rather than through queueRescan, so a scan is added even when one is
    // pending. The return value reports only whether the folder exists now, not the scan's
    // outcome.
    QMetaObject::invokeMethod(this, &FolderCloudStore::rescan, Qt::QueuedConnection);
    return QFileInfo(m_folder).isDir();
}

void FolderCloudStore::queueRescan()
{
    if (m_rescanQueued) return;
    m_rescanQueued = true;
    // One rescan per burst: a rename raises several watch events.
    QMetaObject::invokeMethod(this, &FolderCloudStore::rescan, Qt::QueuedConnection);
}

void FolderCloudStore::rescan()
{
    // Cleared before scanning, so a watch event raised during this scan queues another rescan
    // instead of being swallowed.
    m_rescanQueued = false;
    QStringList changed;
    {
        std::lock_guard lock(m_mutex);
        changed = rescanLocked();
    }
    watchFiles();
    // Emitted after the lock is released, so slots may call data() or setData() without
    // deadlocking on m_mutex.
    if (!changed.isEmpty()) Q_EMIT changedExternally(changed);
}

// Reads the folder and updates m_known; returns the keys whose content differs.
QStringList FolderCloudStore::rescanLocked()
{
    QStringList changed;
    QSet<QString> seen;
    const QDir dir(m_folder);
    const auto entries = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& info : entries) {
        const auto key = keyForFileName(info.fileName());
        // Symbolic links are not followed; a key whose file turns into a link is not marked seen
        // and is dropped below as changed.
        if (!key || info.isSymLink()) continue;
        if (info.size() > kMaxValueBytes) {
            qCWarning(lcStorage) << "ignoring an oversized cloud file" << info.fileName();
            continue;
        }
        QByteArray bytes;
        if (AtomicFile::read(info.filePath(), bytes) != AtomicFile::ReadStatus::ok) {
            // A file that cannot be read keeps its last known value, and one never known stays
            // absent and unreported.
            if (m_known.contains(*key)) seen.insert(*key); // keep the last good value
            continue;
        }
        seen.insert(*key);
        const auto it = m_known.constFind(*key);
        // Identical content is not reported, which is what hides this instance's own writes.
        if (it != m_known.constEnd() && *it == bytes) continue;
        m_known.insert(*key, bytes);
        changed.append(*key);
    }
    // Every known key not seen this scan is removed and reported as changed, whether its file was
    // deleted, renamed away, replaced by a link or grew oversized.
    for (auto it = m_known.begin(); it != m_known.end();) {
        if (seen.contains(it.key())) {
            ++it;
            continue;
        }
        changed.append(it.key());
        it = m_known.erase(it);
    }
    return changed;
}

void FolderCloudStore::watchFiles()
{
    // Replacing a file by rename drops its watch, so watches are renewed after every scan;
    // the file watches catch writers that rewrite a file in place.
    const QStringList watched = m_watcher.files();
    QStringList missing;
    const QDir dir(m_folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::NoDotAndDotDot)) {
        const QString path = dir.filePath(name);
        // Only names that decode to keys get a watch, and paths the watcher already has are not
        // added again.
        if (keyForFileName(name) && !watched.contains(path)) missing.append(path);
    }
    if (!missing.isEmpty()) m_watcher.addPaths(missing);
}

} // namespace plat
