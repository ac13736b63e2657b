#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>

namespace plat {

// A typed preferences store: one JSON file per domain, values keep their type (bool,
// 64-bit integer, double, string, bytes, string list, and dictionaries of these).
// A getter gives nothing when the key is absent or holds another type; callers apply their
// own default with value_or. Integers read as doubles too; nothing else converts.
//
// Two domains live side by side in one folder: the standard one ("defaults.json") and the
// application group ("group-<id>.json"), which `openApplicationGroup` may fail to open.
//
// Threads: every member may be called from any thread (one internal mutex). Writes land in
// memory at once and reach the file shortly after, written off the calling thread and
// coalesced; `flush()` writes now and returns when done. The object flushes when the
// application quits and when destroyed. It must be created on a thread with an event loop.
//
// Failures: a write that cannot reach the disk is logged and retried with the next flush.
// Nothing stored is silently lost: a file that cannot be parsed is copied to
// "<file>.unreadable" before it is ever rewritten (and never rewritten when that copy fails),
// and a single entry that cannot be read is kept under "<key>.unreadable" as bytes.
class Defaults : public QObject {
    Q_OBJECT
public:
    enum class Domain { standard, applicationGroup };

    static constexpr const char* kApplicationGroupId = "vezl.shared";

    // Opens (or starts) the domain's file in `folder`; `folder` is created when missing.
    Defaults(const QString& folder, Domain domain, QObject* parent = nullptr);
    ~Defaults() override;

    // The application group; nullptr when its folder cannot be created or written, in which
    // case callers use the standard domain.
    static std::unique_ptr<Defaults> openApplicationGroup(const QString& folder, QObject* parent = nullptr);

    // $XDG_CONFIG_HOME/vezl (the folder of both domains in the application).
    static QString standardFolder();
    static QString fileName(Domain domain);

    QString filePath() const { return m_path; }
    Domain domain() const { return m_domain; }

    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> integer(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<QStringList> stringList(const QString& key) const;
    // Nested values are QVariants of the same kinds (qint64 for integers).
    std::optional<QVariantMap> dictionary(const QString& key) const;

    bool contains(const QString& key) const;
    QStringList keys() const;

    void setBool(const QString& key, bool value);
    void setInteger(const QString& key, qint64 value);
    void setDouble(const QString& key, double value);
    void setString(const QString& key, const QString& value);
    void setData(const QString& key, const QByteArray& value);
    void setStringList(const QString& key, const QStringList& value);
    // Refused (false, nothing stored) when a nested value is of an unsupported kind.
    bool setDictionary(const QString& key, const QVariantMap& value);
    void remove(const QString& key);

    // Copies the value under `key` to "<key>.unreadable" (".unreadable.2" ... when taken), for
    // callers that found stored bytes they cannot decode and are about to replace them.
    // False when `key` holds nothing.
    bool keepAside(const QString& key);

    // Writes pending changes now; true when the file holds everything set so far.
    bool flush();

private:
    void load();
    void store(const QString& key, QVariant value);
    void scheduleFlush();
    std::optional<QVariant> valueOf(const QString& key) const;

    const QString m_path;
    const Domain m_domain;
    QThreadPool m_writer; // one thread: writes reach the file in order

    mutable std::mutex m_mutex; // guards the fields below
    QMap<QString, QVariant> m_values;
    bool m_dirty = false;
    bool m_flushQueued = false;
    bool m_writable = true; // false when an unreadable file could not be kept aside
    bool m_refusalLogged = false;

    std::mutex m_writeMutex; // held while a snapshot is written, so a later one lands last
};

} // namespace plat
